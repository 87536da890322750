#pragma once
// The report's table of option ROMs: for every member that holds one, what the ROM says it
// is (PCI IDs and class, its images and their code types, the legacy image's size and sum,
// the "$PnP" product) and what a BIOS would stumble over.

#include <string>

#include "inspect/image_report.h"

namespace tolvan::report {

// The section's body: a table, or a sentence when the image holds no option ROM.
std::string option_rom_section(const inspect::ImageReport& facts);

}  // namespace tolvan::report
