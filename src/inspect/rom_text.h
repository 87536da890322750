#pragma once
// The facts of an option ROM as text for people: one paragraph per image, and the one line
// that names a ROM (for the check's warnings and the report).

#include <string>

#include "formats/rom_facts.h"

namespace tolvan::inspect {

// "8086:100E class 020000, x86 + efi" or "no PCI data structure, 1 image".
std::string rom_identity_line(const formats::RomFacts& facts);

// Every image with its headers, each line ending in a line end.
std::string rom_text(const formats::RomFacts& facts);

}  // namespace tolvan::inspect
