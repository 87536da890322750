#pragma once
// The facts of an option ROM as JSON: inside a member of "tolvan-list/1" ("rom"), and as the
// document "tolvan-rom/1" of --rom-info (doc/schemas/tolvan-rom-1.schema.json).

#include <optional>
#include <string>

#include "formats/rom_facts.h"
#include "inspect/image_report.h"
#include "inspect/report_json.h"

namespace tolvan::inspect {

inline constexpr const char* kRomSchema = "tolvan-rom/1";

// "8086:100E".
std::string pci_id_text(std::uint16_t vendor, std::uint16_t device);

Json rom_facts_json(const formats::RomFacts& facts);

// The --rom-info document: the facts of a ROM file (`member` none), or of the ROM a member of
// the image `source` holds.
Json rom_document(const formats::RomFacts& facts, const std::string& source,
                  const MemberFacts* member);

}  // namespace tolvan::inspect
