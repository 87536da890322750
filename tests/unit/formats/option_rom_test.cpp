#include "formats/option_rom.h"

#include <gtest/gtest.h>

namespace tolvan::formats {
namespace {

using tolvan::Bytes;

Bytes rom_with_structure_at(std::size_t size, std::uint16_t structure) {
  Bytes rom(size, 0);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  tolvan::put_u16(rom, 0x18, structure);
  for (std::size_t i = 0; i < 16 && structure + i < size; ++i) {
    rom[structure + i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  return rom;
}

TEST(PciIdentity, ThroughTheOffsetAt0x18) {
  const PciIdentity expected = {0xA4, 0xA5, 0xA6, 0xA7, 0xAE, 0xAF};
  EXPECT_EQ(pci_identity_of(rom_with_structure_at(0x100, 0x40)), expected);
  // The base class is the last byte of the ROM held.
  EXPECT_EQ(pci_identity_of(rom_with_structure_at(0x50, 0x40)), expected);
  // A structure past the bytes held gives no identity, so it matches nothing.
  EXPECT_EQ(pci_identity_of(rom_with_structure_at(0x4F, 0x40)), std::nullopt);
  EXPECT_EQ(pci_identity_of(rom_with_structure_at(0x100, 0xFFF8)), std::nullopt);
  EXPECT_EQ(pci_identity_of(Bytes{0x55, 0xAA}), std::nullopt);
}

TEST(IsaRomSum, CoversByte2Times512BytesAsFarAsTheFileGoes) {
  Bytes rom(3 * 512, 0);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 2;
  rom[1023] = static_cast<std::uint8_t>(0x100 - ((0x55 + 0xAA + 2) & 0xFF));
  EXPECT_TRUE(isa_rom_sum_is_zero(rom));
  rom[1024] = 1;  // past byte2 x 512: not summed
  EXPECT_TRUE(isa_rom_sum_is_zero(rom));
  rom[1000] = 1;
  EXPECT_FALSE(isa_rom_sum_is_zero(rom));
  // A file shorter than byte2 x 512 is summed as far as it goes.
  Bytes short_rom = {0x55, 0xAA, 0x40, 0xC1};
  EXPECT_TRUE(isa_rom_sum_is_zero(short_rom));
}

}  // namespace
}  // namespace tolvan::formats
