/*
 * Checks option ROM bytes and compares them, holding the length and the structure pointer that a
 * ROM states about itself against the bytes really given.
 */
#include "formats/option_rom.h"

#include <algorithm>

namespace tolvan::formats {
namespace {

constexpr std::size_t kPciPointer = 0x18;
constexpr std::array<std::size_t, 6> kIdentityFields = {4, 5, 6, 7, 0x0E, 0x0F};

}  // namespace

bool has_rom_signature(ByteView rom) {
  return rom.size() >= 2 && rom[0] == 0x55 && rom[1] == 0xAA;
}

bool isa_rom_sum_is_zero(ByteView rom) {
  const ByteView summed = slice(rom, 0, get_u8(rom, 2) * kRomBlockSize);
  std::uint8_t sum = 0;
  for (const std::uint8_t b : summed) sum = static_cast<std::uint8_t>(sum + b);
  return sum == 0;
}

std::optional<PciIdentity> pci_identity_of(ByteView rom) {
  const std::size_t structure = get_u16(rom, kPciPointer);
  // The last identity field, 0x0F, is also the farthest, so this one test covers all six reads
  // below.
  if (rom.size() < kPciPointer + 2 || structure + kIdentityFields.back() >= rom.size()) {
    return std::nullopt;
  }
  PciIdentity id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = rom[structure + kIdentityFields[i]];
  return id;
}

bool isa_content_matches(ByteView content, ByteView rom_bytes) {
  // The size test must come first, as std::equal would otherwise read past the end of a shorter
  // content.
  return content.size() >= rom_bytes.size() &&
         std::equal(rom_bytes.begin(), rom_bytes.end(), content.begin());
}

}  // namespace tolvan::formats
