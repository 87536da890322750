#pragma once
// Mending an option ROM's legacy image: its PCI vendor and device ID, and its byte sum.
//
// The legacy image is the first image the legacy BIOS runs (see RomFacts::legacy_image); the
// IDs go into its PCI data structure, and its sum over byte 2 x 512 bytes is made 0 by
// changing one byte: the last byte of that length, or a byte the caller names. Bytes the
// ROM's headers are read from (signature and size byte, entry, the pointers at 0x18 and
// 0x1A, the PCI data structure and its device list, the "$PnP" header) are never that byte.
// Pure functions over bytes; the ROM given is not changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace tolvan::formats {

struct PciId {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
};

// "8086:10D3": four hexadecimal digits on each side of the colon, letter case aside.
std::optional<PciId> parse_pci_id(std::string_view text);
// A byte offset: "0x" and hexadecimal digits, or decimal digits.
std::optional<std::uint32_t> parse_rom_offset(std::string_view text);

struct ByteChange {
  std::uint32_t offset = 0;  // in the ROM
  std::uint8_t before = 0;
  std::uint8_t after = 0;
};

struct RomMend {
  Bytes rom;                        // the mended ROM
  std::vector<ByteChange> changes;  // every byte that differs, in offset order
  std::uint32_t image_offset = 0;   // of the legacy image
  std::uint32_t sum_byte = 0;       // the byte that makes the sum 0
  std::vector<std::string> notes;   // what was left as it is and may matter
};

// The IDs written into the legacy image's PCI data structure, then its sum made 0.
Result<RomMend> set_rom_id(ByteView rom, PciId id, std::optional<std::uint32_t> sum_byte);
// The legacy image's sum made 0.
Result<RomMend> fix_rom_sum(ByteView rom, std::optional<std::uint32_t> sum_byte);

}  // namespace tolvan::formats
