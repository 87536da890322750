// Naming one member without a menu: by index, by kind and slot, by stored name; a name that
// fits several members lists them.
#include "inspect/member_choice.h"

#include <gtest/gtest.h>

#include "image/component_types.h"

namespace tolvan::inspect {
namespace {

// Both name fields get the same string, which fits these plain names, and the type code is worked
// out from the segment. The remaining fields keep their defaults, so a test here can rest only on
// index, segment, type and name.
MemberFacts member(unsigned index, std::uint16_t segment, std::string name) {
  MemberFacts m;
  m.index = index;
  m.load_segment = segment;
  m.type_code = image::type_code_of_segment(segment);
  m.stored_name = name;
  m.stored_name_text = name;
  return m;
}

// The mix sets up the cases below: two PCI ROMs make a bare "pci" ambiguous, the single VGA ROM
// lets "vga" do without its slot, and two OEM members of different segments share the name
// dup.bin.
ImageReport sample() {
  ImageReport r;
  r.system_bios = member(0, image::kSystemBiosSegment, "original.tmp");
  // Indices run from 1 in vector order, so members[i] has index i + 1; index 0 is the System BIOS,
  // held apart. Segment 0x4029 + 5 is group 5.
  r.members = {member(1, 0x4000, "logo.bmp"),     member(2, 0x4086, "nic.rom"),
               member(3, 0x4087, "raid.rom"),     member(4, 0x4081, "vga.rom"),
               member(5, 0x4029 + 5, "grp5.bin"), member(6, 0x8000, "my.rom"),
               member(7, 0x40A2, "isa.rom"),      member(8, 0x4012, "Oem0.bin"),
               member(9, 0x4013, "dup.bin"),      member(10, 0x4014, "dup.bin")};
  return r;
}

TEST(MemberChoice, NamesOneMemberByIndexKindSlotOrStoredName) {
  const ImageReport r = sample();
  // A leading slash, the letter case and the colon before a slot may vary. "ncr:A" reaches the
  // same member as "pci:A", since both words stand for type code 13.
  const struct {
    const char* text;
    unsigned index;
  } cases[] = {
      {"0", 0},        {"3", 3},          {"pci:B", 3},   {"PCI:b", 3},  {"/pci:A", 2},
      {"ncr:A", 2},    {"PCI ROM[B]", 3}, {"vga2", 4},    {"vga:2", 4},  {"vga", 4},
      {"logo", 1},     {"/LOGO", 1},      {"group:5", 5}, {"group5", 5}, {"other:8000", 6},
      {"other", 6},    {"isa:C", 7},      {"isa", 7},     {"oem0", 8},   {"raid.rom", 3},
      {"OEM0.BIN", 8},  // no exact stored name: letter case folded
  };
  for (const auto& c : cases) {
    const Result<const MemberFacts*> chosen = choose_member(r, c.text);
    // Stops before the dereference below when nothing was chosen.
    ASSERT_TRUE(chosen.ok()) << c.text << ": " << chosen.message();
    EXPECT_EQ((*chosen)->index, c.index) << c.text;
  }
}

TEST(MemberChoice, SaysWhyNoneWasChosen) {
  const ImageReport r = sample();
  // "logo:1" gets the general message, as a logo takes no slot. The 20-digit number is past 64
  // bits and must be reported as out of range, not wrap round to some valid index.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"pci", "two PCI ROMs: pci:A nic.rom, pci:B raid.rom; name one"},
      {"dup.bin", "two members are named dup.bin: 9 dup.bin, 10 dup.bin; name one by its index"},
      {"11", "no member 11: the chain's members are 1 to 10"},
      {"pci:C", "no member is pci:C: the image's PCI ROMs: pci:A nic.rom, pci:B raid.rom"},
      {"fnt0", "no member is fnt0: the image holds no FNT0 members"},
      {"vga:3", "no member is vga:3: the image's VGA ROMs: vga:2 vga.rom"},
      {"logo:1",
       "no member is logo:1 (give the listing's index, a kind such as pci:B, or a "
       "stored name)"},
      {"99999999999999999999", "no member 99999999999999999999: the chain's members are 1 to 10"},
  };
  for (const auto& c : cases) {
    const Result<const MemberFacts*> chosen = choose_member(r, c.text);
    ASSERT_FALSE(chosen.ok()) << c.text;
    // The whole text is compared, so a change of wording or of listing order fails here.
    EXPECT_EQ(chosen.message(), c.message) << c.text;
  }
}

TEST(MemberChoice, EveryMemberIsChosenBackByTheNameItIsGiven) {
  const ImageReport r = sample();
  for (const MemberFacts& m : r.members) {
    if (m.stored_name == "dup.bin") continue;  // two OEM kinds named apart below
    const Result<const MemberFacts*> chosen = choose_member(r, member_choice_name(m));
    ASSERT_TRUE(chosen.ok()) << member_choice_name(m) << ": " << chosen.message();
    EXPECT_EQ((*chosen)->index, m.index) << member_choice_name(m);
  }
  // The stored name plays no part: members[8] has segment 0x4013, one past oem0's 0x4012, which
  // gives "oem1".
  EXPECT_EQ(member_choice_name(r.members[1]), "pci:A");
  EXPECT_EQ(member_choice_name(r.members[4]), "group:5");
  EXPECT_EQ(member_choice_name(r.members[5]), "other:8000");
  EXPECT_EQ(member_choice_name(r.members[8]), "oem1");
}

TEST(MemberChoice, KindsAreTheSwitchesOrTheListingNames) {
  const struct {
    const char* text;
    std::uint8_t code;
  } kinds[] = {{"vga", 1},     {"/NCR", 13},  {"aha", 13},        {"acpitbl", 10}, {"isa", 17},
               {"cpucode", 8}, {"group", 53}, {"NoCompress", 54}, {"VGA ROM", 1}};
  for (const auto& k : kinds) {
    const auto kind = parse_kind(k.text);
    ASSERT_TRUE(kind) << k.text;
    EXPECT_EQ(kind->code, k.code) << k.text;
  }
  // A kind is the bare word: a colon or slot after it is refused, and so is a number, which
  // choose_member takes as an index.
  for (const char* not_kind : {"", "/", "d", "btvga", "vga:", "logo:2", "foo", "vgaX", "7"}) {
    EXPECT_FALSE(parse_kind(not_kind)) << not_kind;
  }
}

}  // namespace
}  // namespace tolvan::inspect
