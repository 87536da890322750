/*
 * Checks what rom_facts reads from the bytes of an option ROM: the chain of images, their headers,
 * entry jump and checksum. Most tests build a sound ROM with legacy_rom or efi_image, overwrite or
 * cut a few bytes, and compare the facts read back. The fixture settles the checksum before such
 * edits, so an edited ROM may no longer sum to 0; this matters only where a test looks at the sum.
 * Damaged input is expected to give states, notes and empty optionals, with at least one image in
 * the result.
 */
#include "formats/rom_facts.h"

#include <gtest/gtest.h>

#include "unit/formats/rom_fixtures.h"

namespace tolvan::formats {
namespace {

using testing::efi_image;
using testing::joined;
using testing::legacy_rom;
using testing::LegacyPlan;

TEST(RomFacts, LegacyImageWithPciDataDeviceListAndPnpHeader) {
  LegacyPlan plan;
  plan.blocks = 4;
  plan.revision = 3;
  plan.structure_length = 0x1C;
  // Counted from "PCIR", not from the start of the ROM: the list lies at 0x40 + 0x40 = 0x80 and
  // ends with a 0 word at 0x84.
  plan.device_list_at = 0x40;
  plan.device_list = {0x100E, 0x100F};
  plan.pnp_at = 0xC0;
  const Bytes rom = legacy_rom(plan);
  const RomFacts f = rom_facts(rom);

  ASSERT_EQ(f.images.size(), 1u);
  EXPECT_TRUE(f.walk_note.empty());
  const RomImage& img = f.images[0];
  EXPECT_TRUE(img.signature);
  EXPECT_TRUE(img.legacy());
  EXPECT_EQ(img.size_byte, 4);
  EXPECT_EQ(img.length, 2048u);
  EXPECT_TRUE(img.sum_holds());
  ASSERT_TRUE(img.entry);
  EXPECT_EQ(img.entry->kind, EntryKind::short_jump);
  // The jump at 3 is two bytes long and its distance is 0x4B: 3 + 2 + 0x4B = 0x50.
  EXPECT_EQ(img.entry->target, 0x50);

  ASSERT_EQ(img.pci_state, PointerState::found);
  const PciData& d = *img.pci;
  EXPECT_EQ(d.offset, 0x40u);
  EXPECT_EQ(d.vendor_id, 0x8086);
  EXPECT_EQ(d.device_id, 0x100E);
  // The three class bytes are stored lowest first, 00 00 02, and read as 0x020000.
  EXPECT_EQ(d.class_code(), 0x020000u);
  EXPECT_EQ(d.image_length, 4);
  EXPECT_EQ(d.code_type, 0);
  EXPECT_TRUE(d.last_image());
  // The fixture writes this field for revision 3 and up only, which is why the plan sets the
  // revision.
  EXPECT_EQ(d.max_runtime_length, 4);
  EXPECT_EQ(d.device_list_state, PointerState::found);
  EXPECT_EQ(d.device_list, (std::vector<std::uint16_t>{0x100E, 0x100F}));
  // Compares addresses: pci() and legacy_image() point into f.images, so what they return is good
  // only as long as f lives.
  EXPECT_EQ(f.pci(), &d);
  EXPECT_EQ(f.legacy_image(), &img);

  ASSERT_EQ(img.pnp_state, PointerState::found);
  EXPECT_EQ(img.pnp->offset, 0xC0u);
  EXPECT_EQ(img.pnp->revision, 1);
  EXPECT_TRUE(img.pnp->sum_holds);
  EXPECT_EQ(img.pnp->manufacturer, "Maker Inc.");
  EXPECT_EQ(img.pnp->product, "NetBoot");
}

// The structure at 0x40 is 0x18 bytes long and ends before 0x58. Keeping 0x58 bytes is just
// enough; 0x57 loses its last byte, and 0x42 leaves only "PC" of the signature.
TEST(RomFacts, APointerIsFollowedOnlyToAWholeStructureWithItsSignature) {
  struct Case {
    const char* what;
    std::uint16_t pointer;
    std::size_t cut;  // bytes kept of the ROM (0: all)
    PointerState expected;
  } cases[] = {
      {"pointer 0", 0, 0, PointerState::none},
      {"structure inside", 0x40, 0, PointerState::found},
      {"structure ends at the last byte", 0x40, 0x58, PointerState::found},
      {"structure cut by the end", 0x40, 0x57, PointerState::past_data},
      {"signature cut by the end", 0x40, 0x42, PointerState::past_data},
      {"pointer past the end", 0xFFF0, 0, PointerState::past_data},
      {"no PCIR there", 0x44, 0, PointerState::mismatch},
  };
  for (const Case& c : cases) {
    LegacyPlan plan;
    plan.pci_at = 0x40;
    Bytes rom = legacy_rom(plan);
    // The structure stays at 0x40 whatever the pointer says, so the cases with pointer 0 and 0x44
    // also show that the reader does not search for "PCIR" by itself.
    put_u16(rom, 0x18, c.pointer);
    if (c.cut) rom.resize(c.cut);
    const RomFacts f = rom_facts(rom);
    ASSERT_EQ(f.images.size(), 1u) << c.what;
    EXPECT_EQ(f.images[0].pci_state, c.expected) << c.what;
    EXPECT_EQ(f.images[0].pci.has_value(), c.expected == PointerState::found) << c.what;
    // The raw pointer is kept even when it leads nowhere, so that a message can quote it.
    EXPECT_EQ(f.images[0].pci_pointer, c.pointer) << c.what;
  }
}

TEST(RomFacts, PnpHeaderAndDeviceListPointersAreBoundedToo) {
  LegacyPlan plan;
  plan.blocks = 1;
  Bytes rom = legacy_rom(plan);
  // 0x1F0 + 0x20 = 0x210, past the 0x200 bytes held. The text "$PnP" is put there so that only the
  // length can be the reason.
  put_u16(rom, 0x1A, 0x1F0);  // the header would need 0x20 bytes from there: past 512
  testing::put_text(rom, 0x1F0, "$PnP");
  EXPECT_EQ(rom_facts(rom).images[0].pnp_state, PointerState::past_data);

  LegacyPlan other;
  other.pnp_at = 0;
  Bytes no_sig = legacy_rom(other);
  put_u16(no_sig, 0x1A, 0x80);  // "$PoO" style: the bytes there are something else
  EXPECT_EQ(rom_facts(no_sig).images[0].pnp_state, PointerState::mismatch);

  LegacyPlan list;
  list.revision = 3;
  list.structure_length = 0x1C;
  list.device_list_at = 0x1BE;  // 0x40 + 0x1BE = 0x1FE: one ID, no room for the end mark
  list.blocks = 1;
  Bytes cut = legacy_rom(list);
  cut.resize(0x200);
  // Overwrites the end mark the fixture put in the last two bytes. The list now holds one ID and
  // runs into the end of the data.
  put_u16(cut, 0x1FE, 0x1234);
  EXPECT_EQ(rom_facts(cut).images[0].pci->device_list_state, PointerState::past_data);
  // An ID read before the list broke off is not reported: a list counts whole or not at all.
  EXPECT_TRUE(rom_facts(cut).images[0].pci->device_list.empty());

  // A "list" of more IDs than any device list holds is taken for none.
  list.blocks = 4;
  // 300 IDs from 0x80 end at 0x2D8, well inside 2048 bytes and with their end mark, so only their
  // number can make the list a mismatch.
  list.device_list_at = 0x40;
  list.device_list = std::vector<std::uint16_t>(300, 0xBEEF);
  const RomFacts many = rom_facts(legacy_rom(list));
  EXPECT_EQ(many.images[0].pci->device_list_state, PointerState::mismatch);
  EXPECT_TRUE(many.images[0].pci->device_list.empty());
}

// Targets count from the byte after the jump, in 16 bits. E9 is three bytes long: 3 + 3 + 0xA2 =
// 0xA8, and 6 + 0xFFFA wraps to 0. EB is two bytes long with a signed distance: 5 - 5 = 0.
TEST(RomFacts, EntryKinds) {
  struct Case {
    std::uint8_t b0, b1, b2;
    EntryKind kind;
    std::optional<std::uint16_t> target;
  } cases[] = {
      {0xE9, 0xA2, 0x00, EntryKind::near_jump, 0x00A8},
      {0xE9, 0xFA, 0xFF, EntryKind::near_jump, 0x0000},  // wraps inside the segment
      {0xEB, 0x4B, 0x90, EntryKind::short_jump, 0x0050},
      {0xEB, 0xFB, 0x90, EntryKind::short_jump, 0x0000},  // backwards
      {0xCB, 0x00, 0x00, EntryKind::far_return, std::nullopt},
      {0x06, 0x0E, 0x07, EntryKind::other, std::nullopt},
  };
  for (const Case& c : cases) {
    Bytes rom = legacy_rom({});
    rom[3] = c.b0;
    rom[4] = c.b1;
    rom[5] = c.b2;
    const std::optional<RomEntry> e = rom_facts(rom).images[0].entry;
    ASSERT_TRUE(e);
    // The braces turn the byte into an int, so a failure prints a number and not a character.
    EXPECT_EQ(e->kind, c.kind) << int{c.b0};
    EXPECT_EQ(e->target, c.target) << int{c.b0};
  }
}

TEST(RomFacts, LegacyImageFollowedByAUefiImage) {
  LegacyPlan plan;
  // The top bit of the indicator marks the last image; with it clear the walk goes on by the image
  // length, 2 x 512 = 1024 bytes.
  plan.indicator = 0x00;  // not the last image
  const Bytes rom = joined(legacy_rom(plan), efi_image(3, 0x8086, 0x100E));
  const RomFacts f = rom_facts(rom);
  ASSERT_EQ(f.images.size(), 2u);
  EXPECT_TRUE(f.walk_note.empty());
  const RomImage& efi = f.images[1];
  EXPECT_EQ(efi.offset, 1024u);
  EXPECT_FALSE(efi.legacy());
  EXPECT_FALSE(efi.entry);
  EXPECT_EQ(efi.pnp_state, PointerState::none);
  ASSERT_TRUE(efi.efi);
  EXPECT_EQ(efi.efi->initialization_size, 3);
  EXPECT_EQ(efi.length, 1536u);
  EXPECT_EQ(efi.efi->subsystem, 11);
  EXPECT_EQ(efi.efi->machine_type, 0x8664);
  EXPECT_STREQ(efi_machine_name(efi.efi->machine_type), "x64");
  EXPECT_STREQ(efi_subsystem_name(efi.efi->subsystem), "boot-service-driver");
  EXPECT_TRUE(efi.efi->pe_signature);
  ASSERT_TRUE(efi.pci);
  // Offsets count from the start of the file, not of the image, so the second image's structure is
  // at 1024 + 0x1C.
  EXPECT_EQ(efi.pci->offset, 1024u + 0x1C);
  EXPECT_EQ(efi.pci->code_type, 3);
  EXPECT_STREQ(code_type_name(efi.pci->code_type), "efi");
  EXPECT_EQ(f.legacy_image(), &f.images[0]);
  // With two images that both carry PCI data, pci() gives the first one's.
  EXPECT_EQ(f.pci(), &*f.images[0].pci);

  // A UEFI image alone: no legacy image; the IDs are the UEFI image's.
  const RomFacts only = rom_facts(efi_image(2, 0x10EC, 0x8139));
  EXPECT_EQ(only.legacy_image(), nullptr);
  ASSERT_NE(only.pci(), nullptr);
  EXPECT_EQ(only.pci()->device_id, 0x8139);
}

// Each case leaves the first image readable and breaks only the step to the next one. The walk
// keeps what it has and puts the reason in walk_note.
TEST(RomFacts, TheImageWalkEndsWhereTheNextImageCannotBe) {
  LegacyPlan not_last;
  not_last.indicator = 0x00;
  const Bytes alone = legacy_rom(not_last);
  const struct {
    const char* what;
    Bytes rom;
    std::size_t images;
    const char* note;  // the start of the walk note
  } cases[] = {
      {"next image past the data", alone, 1, "the image at 0x0 is not marked last; the next"},
      {"no 55 AA at the next image", joined(alone, Bytes(512, 0xFF)), 1, "no 55 AA where"},
      {"image length 0",
       [&] {
         LegacyPlan p = not_last;
         p.image_length = 0;
         Bytes r = legacy_rom(p);
         // In the plan an image_length of 0 stands for the block count, so a real 0 has to be
         // written afterwards, at 0x10 in the structure.
         put_u16(r, 0x40 + 0x10, 0);
         return r;
       }(),
       1, "the image at 0x0 is not marked last but gives no image length"},
  };
  for (const auto& c : cases) {
    const RomFacts f = rom_facts(c.rom);
    EXPECT_EQ(f.images.size(), c.images) << c.what;
    // rfind with position 0 matches only at the start, so this asks whether the note begins with
    // the given text.
    EXPECT_EQ(f.walk_note.rfind(c.note, 0), 0u) << c.what << ": " << f.walk_note;
  }

  // Images that never say "last" are read up to a bound, whatever the file's size.
  Bytes chain;
  for (int i = 0; i < 40; ++i) chain = joined(chain, legacy_rom(not_last));
  const RomFacts many = rom_facts(chain);
  EXPECT_EQ(many.images.size(), 32u);
  EXPECT_EQ(many.walk_note, "more than 32 images: the rest is not read");
}

TEST(RomFacts, SumAndLengthAsFarAsTheDataGoes) {
  LegacyPlan bad;
  bad.sum_zero = false;
  const RomImage wrong = rom_facts(legacy_rom(bad)).images[0];
  // The fixture makes the sum 0 and then adds 0x25 to the last byte, so 0x25 is what remains.
  EXPECT_EQ(wrong.sum, 0x25);
  EXPECT_FALSE(wrong.sum_holds());

  Bytes cut = legacy_rom({});
  cut.resize(700);  // byte 2 says 1024
  const RomImage short_rom = rom_facts(cut).images[0];
  EXPECT_FALSE(short_rom.length_in_data);
  // The sum of the 700 bytes held cannot vouch for a length of 1024, so it does not hold.
  EXPECT_FALSE(short_rom.sum_holds());

  Bytes zero = legacy_rom({});
  zero[2] = 0;
  EXPECT_FALSE(rom_facts(zero).images[0].sum_holds());  // a length of 0 sums to 0 but says nothing
}

TEST(RomFacts, BytesThatAreNoRomGiveOneImageWithoutSignature) {
  for (const Bytes& bytes : {Bytes{}, Bytes{0x55}, Bytes{0xAA, 0x55, 4}, Bytes(600, 0xFF)}) {
    const RomFacts f = rom_facts(bytes);
    // Even empty input gives one image, so callers can use images[0] without looking at the count.
    ASSERT_EQ(f.images.size(), 1u);
    EXPECT_FALSE(f.signature());
    EXPECT_EQ(f.pci(), nullptr);
    EXPECT_EQ(f.legacy_image(), nullptr);
  }
  // 55 AA and nothing more: a ROM whose headers are all missing.
  const RomFacts bare = rom_facts(Bytes{0x55, 0xAA});
  EXPECT_TRUE(bare.signature());
  // The pointer field at 0x18 is itself past the two bytes held. That counts as no pointer, not as
  // one leading past the data.
  EXPECT_EQ(bare.images[0].pci_state, PointerState::none);
  EXPECT_EQ(bare.images[0].length, 0u);
  EXPECT_FALSE(bare.images[0].sum_holds());
}

}  // namespace
}  // namespace tolvan::formats
