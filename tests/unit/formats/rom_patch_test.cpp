/*
 * Checks the two ways of mending an option ROM, set_rom_id and fix_rom_sum, and the two parsers
 * for IDs and offsets given as text. A mend returns a new ROM with a list of the bytes it changed
 * and notes on what it left alone; a refusal returns a message instead. The tests read mended ROMs
 * back through rom_facts or add up their bytes, so the result is judged apart from the code that
 * made it. ROMs come from legacy_rom and efi_image, with single bytes overwritten where a case
 * needs damage.
 */
#include "formats/rom_patch.h"

#include <gtest/gtest.h>

#include "formats/rom_facts.h"
#include "unit/formats/rom_fixtures.h"

namespace tolvan::formats {
namespace {

using testing::efi_image;
using testing::joined;
using testing::legacy_rom;
using testing::LegacyPlan;

// Byte sum modulo 256 over count bytes from the given offset; the range has to lie inside the
// data. It is kept apart from the code under test so that both cannot share a mistake.
std::uint8_t sum_of(ByteView b, std::size_t from, std::size_t count) {
  std::uint8_t s = 0;
  for (std::size_t i = from; i < from + count; ++i) s = static_cast<std::uint8_t>(s + b[i]);
  return s;
}

TEST(RomPatch, IdsAndOffsetsAreReadStrictly) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> id;  // vendor << 16 | device
  } ids[] = {
      {"8086:10D3", 0x808610D3},   {"8086:10d3", 0x808610D3},   {"0000:FFFF", 0x0000FFFF},
      {"8086-10D3", std::nullopt}, {"886:10D3", std::nullopt},  {"8086:10D3X", std::nullopt},
      {"8086:10D", std::nullopt},  {":", std::nullopt},         {"", std::nullopt},
      {"G086:10D3", std::nullopt}, {"80 6:10D3", std::nullopt}, {"8086:10D3:1", std::nullopt},
      {"+086:10D3", std::nullopt},
  };
  for (const auto& c : ids) {
    const auto id = parse_pci_id(c.text);
    // Asserted first, because the comparison below reads both optionals.
    ASSERT_EQ(id.has_value(), c.id.has_value()) << c.text;
    if (id) {
      // Joins both halves into one number: 0x8086 << 16 | 0x10D3 = 0x808610D3. The vendor is
      // widened first so that the shift stays unsigned.
      EXPECT_EQ((std::uint32_t{id->vendor} << 16) | id->device, *c.id) << c.text;
    }
  }
  // Hexadecimal needs its 0x, so "7FFF" is refused rather than guessed at. 0x100000000 and
  // 4294967296 are the same number, the first that does not fit 32 bits.
  const struct {
    const char* text;
    std::optional<std::uint32_t> offset;
  } offsets[] = {
      {"0x7FFF", 0x7FFF},
      {"0X10", 0x10},
      {"4095", 4095},
      {"0", 0},
      {"0x", std::nullopt},
      {"7FFF", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"0x100000000", std::nullopt},
      {"4294967296", std::nullopt},
      {"12h", std::nullopt},
  };
  for (const auto& c : offsets) EXPECT_EQ(parse_rom_offset(c.text), c.offset) << c.text;
}

TEST(RomPatch, SetIdChangesTheIdsAndTheLastByteOnly) {
  const Bytes rom = legacy_rom({});
  // With no sum byte named, the mend balances the sum through the last byte of the image's length,
  // here 1023.
  const Result<RomMend> m = set_rom_id(rom, {0x8086, 0x10D3}, std::nullopt);
  ASSERT_TRUE(m) << m.message();
  EXPECT_EQ(sum_of(m->rom, 0, 1024), 0);
  const RomFacts after = rom_facts(m->rom);
  EXPECT_EQ(after.pci()->vendor_id, 0x8086);
  EXPECT_EQ(after.pci()->device_id, 0x10D3);
  EXPECT_EQ(m->sum_byte, 1023u);
  // The device ID's low byte (its high byte stays 0x10) and the sum byte.
  ASSERT_EQ(m->changes.size(), 2u);
  // The device ID is at 0x40 + 6, low byte first. Going from 0x0E to 0xD3 adds 0xC5 to the sum,
  // which the last byte has to take off again.
  EXPECT_EQ(m->changes[0].offset, 0x46u);
  EXPECT_EQ(m->changes[0].before, 0x0E);
  EXPECT_EQ(m->changes[0].after, 0xD3);
  EXPECT_EQ(m->changes[1].offset, 1023u);
  // Compares the bytes themselves, so a change missing from the list of changes would be caught
  // too.
  for (std::size_t i = 0; i < rom.size(); ++i) {
    if (i != 0x46 && i != 1023) {
      ASSERT_EQ(m->rom[i], rom[i]) << i;
    }
  }
  EXPECT_TRUE(m->notes.empty());

  // The same IDs on a sound ROM: nothing to change.
  const Result<RomMend> same = set_rom_id(rom, {0x8086, 0x100E}, std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->changes.empty());
  EXPECT_EQ(same->rom, rom);
}

TEST(RomPatch, FixSumMendsTheLegacyImageThroughTheByteNamed) {
  LegacyPlan plan;
  plan.sum_zero = false;
  const Bytes rom = legacy_rom(plan);
  const Result<RomMend> last = fix_rom_sum(rom, std::nullopt);
  ASSERT_TRUE(last) << last.message();
  ASSERT_EQ(last->changes.size(), 1u);
  EXPECT_EQ(last->changes[0].offset, 1023u);
  // The fixture left the sum 0x25 too high. The subtraction is done in int and can go below 0, so
  // the cast brings it back to a byte.
  EXPECT_EQ(last->changes[0].after, static_cast<std::uint8_t>(rom[1023] - 0x25));

  // 0x300 lies inside the length and outside every header, so it may carry the correction, and the
  // last byte stays as it was.
  const Result<RomMend> named = fix_rom_sum(rom, 0x300);
  ASSERT_TRUE(named) << named.message();
  ASSERT_EQ(named->changes.size(), 1u);
  EXPECT_EQ(named->changes[0].offset, 0x300u);
  EXPECT_EQ(sum_of(named->rom, 0, 1024), 0);

  // A UEFI image behind the legacy one is neither summed nor changed; its IDs stay, and the
  // mend says so.
  LegacyPlan first;
  first.indicator = 0;
  const Bytes both = joined(legacy_rom(first), efi_image(2, 0x8086, 0x100E));
  const Result<RomMend> id = set_rom_id(both, {0x8086, 0x10D3}, std::nullopt);
  ASSERT_TRUE(id) << id.message();
  // The UEFI image starts at 1024, so each change has to lie below that.
  for (const ByteChange& c : id->changes) EXPECT_LT(c.offset, 1024u);
  ASSERT_EQ(id->notes.size(), 1u);
  EXPECT_EQ(id->notes[0], "the efi image at 0x400 keeps its IDs 8086:100E");
}

// Each refusal is checked by its full text, as the user has to learn from it which byte or field
// is in the way.
TEST(RomPatch, RefusalsSayWhy) {
  // Puts every guarded area in one ROM: PCI data at 0x40 to 0x5B, device list at 0x80 to 0x83,
  // "$PnP" header at 0x1C0 to 0x1DF. The cases name bytes at the far end of these areas, where a
  // length that is off by one would show.
  LegacyPlan rev3;
  rev3.revision = 3;
  rev3.structure_length = 0x1C;
  rev3.device_list_at = 0x40;
  rev3.device_list = {0x100E};
  rev3.pnp_at = 0x1C0;
  const Bytes sound = legacy_rom(rev3);
  LegacyPlan no_pci;
  no_pci.pci_at = 0;
  Bytes pointer_past = legacy_rom({});
  put_u16(pointer_past, 0x18, 0x8DCB);
  Bytes no_signature = legacy_rom({});
  // 0x44 is inside the data but four bytes past "PCIR", so the pointer can be followed and finds
  // no signature.
  put_u16(no_signature, 0x18, 0x44);
  Bytes zero_size = legacy_rom({});
  zero_size[2] = 0;
  Bytes too_long = legacy_rom({});
  too_long[2] = 4;
  // A legacy image whose size byte runs over the UEFI image behind it.
  LegacyPlan first;
  first.indicator = 0;
  Bytes over = joined(legacy_rom(first), efi_image(2, 0x8086, 0x100E));
  // 4 x 512 = 2048 is exactly the size of both images, so the length fits the data. 0x41C then
  // counts as inside the legacy image, though it is where the next image's "PCIR" starts.
  over[2] = 4;

  const struct {
    const char* what;
    Bytes rom;
    bool set_id;
    std::optional<std::uint32_t> sum_byte;
    const char* message;
  } cases[] = {
      {"no 55 AA", Bytes(1024, 0), false, std::nullopt,
       "it is no option ROM: it does not start 55 AA"},
      {"UEFI only", efi_image(2, 1, 2), false, std::nullopt,
       "it has no legacy (x86) image to mend"},
      {"no PCI data", legacy_rom(no_pci), true, std::nullopt,
       "it has no PCI data structure (the pointer at 0x18 is 0)"},
      {"pointer past the data", pointer_past, true, std::nullopt,
       "it has no PCI data structure: the pointer at 0x18 (0x8DCB) leads past the data (1024 "
       "bytes)"},
      {"no PCIR", no_signature, true, std::nullopt,
       "it has no PCI data structure: there is no \"PCIR\" where the pointer at 0x18 leads "
       "(0x0044)"},
      {"size byte 0", zero_size, false, std::nullopt,
       "its size byte is 0: the image gives no length to sum over"},
      {"length past the data", too_long, false, std::nullopt,
       "its length (size byte 0x04: 2048 bytes) runs past the data (1024 bytes from the image at "
       "0x0)"},
      {"byte outside the length", sound, false, 1024,
       "the sum byte 0x400 lies outside the image's length (0x0 to 0x3FF)"},
      {"signature byte", sound, false, 1,
       "the named byte 0x1 belongs to the signature and size byte"},
      {"entry byte", sound, false, 4, "the named byte 0x4 belongs to the entry"},
      {"pointer byte", sound, true, 0x1B,
       "the named byte 0x1B belongs to the pointers at 0x18 and 0x1A"},
      {"PCI data byte", sound, false, 0x5B,
       "the named byte 0x5B belongs to the PCI data structure"},
      {"device list byte", sound, false, 0x82, "the named byte 0x82 belongs to the device list"},
      {"$PnP byte", sound, false, 0x1DF, "the named byte 0x1DF belongs to the $PnP header"},
      {"a header byte of the next image", over, false, 0x41C,
       "the named byte 0x41C belongs to the PCI data structure of the image at 0x400"},
  };
  // The IDs {1, 2} are never written, since every case is refused.
  for (const auto& c : cases) {
    const Result<RomMend> m =
        c.set_id ? set_rom_id(c.rom, {1, 2}, c.sum_byte) : fix_rom_sum(c.rom, c.sum_byte);
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.message(), c.message) << c.what;
  }

  // The last byte of a small ROM's length inside its PCI data structure: name another.
  LegacyPlan tight;
  tight.blocks = 1;
  // 0x1E8 + 0x18 = 0x200, so the structure's last byte is also the ROM's last byte, the one a mend
  // would use by default.
  tight.pci_at = 0x1E8;
  Bytes small = legacy_rom(tight);
  // This ROM already sums to 0, yet the mend is refused: the place of the sum byte is judged even
  // when its value need not change.
  EXPECT_EQ(fix_rom_sum(small, std::nullopt).message(),
            "the last byte 0x1FF belongs to the PCI data structure; name another one with "
            "--sum-byte OFFSET");
  EXPECT_TRUE(fix_rom_sum(small, 0x100));
}

}  // namespace
}  // namespace tolvan::formats
