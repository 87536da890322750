/*
 * Checks the table that ties command switches to option codes, load addresses and names, together
 * with the lookups built on it. A switch text becomes a code, the code finds a row, and the row
 * supplies the load segment and short name. In the other direction, a member's segment gives its
 * type code, listing name and slot. Both directions must agree, so a changed row can break tests
 * on either side.
 */
#include "image/component_types.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/format.h"

namespace tolvan::image {
namespace {

// The rows whose fields decide what an add does beyond a plain load address: "/ncr" adds a
// PCI ROM, "/group" and "/other" take their address from the command, a logo and the ISA
// row (whose members list by slot).
TEST(ComponentTypes, RowsThatCarryBehaviour) {
  // An empty load_text goes with kNoSegment, because such a row has no fixed address of its own.
  // An empty listed_as means the listing name is not checked for that row.
  const struct {
    const char* switch_text;
    int code;
    LoadSource source;
    const char* load_text;
    std::uint16_t segment;
    const char* short_name;
    const char* listed_as;  // the listing name of a member at the row's segment
  } rows[] = {
      {"/ncr", 2, LoadSource::table, "4086:0", 0x4086, "", "PCI ROM[A]      "},
      {"/group", 53, LoadSource::group, "", kNoSegment, "GROUP", ""},
      {"/other", 4, LoadSource::operand, "", kNoSegment, "Other", ""},
      {"/logo", 5, LoadSource::table, "4000:0", 0x4000, "Logo", ""},
      {"/isa", 17, LoadSource::table, "40A0:0", 0x40A0, "ISA", "ISA ROM[A]      "},
  };
  for (const auto& r : rows) {
    const std::uint8_t code = option_code_of(r.switch_text);
    // Asserted rather than expected, since the lines below look up and dereference the row for
    // this code.
    ASSERT_EQ(code, r.code) << r.switch_text;
    const ComponentType* t = component_type(code);
    ASSERT_NE(t, nullptr) << r.switch_text;
    EXPECT_EQ(t->load_source, r.source) << r.switch_text;
    EXPECT_EQ(t->load_text, r.load_text) << r.switch_text;
    EXPECT_EQ(t->load_segment, r.segment) << r.switch_text;
    EXPECT_EQ(short_name_of(code), r.short_name) << r.switch_text;
    if (*r.listed_as) {
      EXPECT_EQ(listing_name_of(r.segment, 0), r.listed_as) << r.switch_text;
    }
  }
  EXPECT_EQ(type_code_of_segment(0x4086), 13);  // a member "/ncr" added is a PCI ROM
  EXPECT_EQ(type_code_of_segment(0x4003), 10);  // "/acpitbl" adds the "/acpi" member
}

// What holds for every row: codes in order, each switch finds its own row, a load text
// gives the row's segment, and only codes 2, 3, 6 and 37 have no short name.
TEST(ComponentTypes, EveryRowAgreesWithItself) {
  ASSERT_EQ(component_types().size(), kOptionCodeCount);
  for (const ComponentType& t : component_types()) {
    // Compares addresses, not contents: the lookup has to return the table's own row, which also
    // shows that no two rows share a code.
    EXPECT_EQ(component_type(t.code), &t) << int{t.code};
    if (t.code != kNoSwitchCode) {
      EXPECT_EQ(option_code_of(t.switch_text), t.code) << t.switch_text;
    }
    if (t.load_source == LoadSource::table) {
      // The part before the colon is read as hexadecimal, so "4086:0" gives "4086" and then
      // 0x4086, which must equal the numeric field kept beside the text.
      EXPECT_EQ(std::stoul(std::string(t.load_text.substr(0, t.load_text.find(':'))), nullptr, 16),
                t.load_segment)
          << t.switch_text;
    } else {
      EXPECT_EQ(t.load_segment, kNoSegment) << t.switch_text;
    }
    const bool unnamed = t.code == 2 || t.code == 3 || t.code == 6 || t.code == 37;
    EXPECT_EQ(t.short_name.empty(), unnamed) << int{t.code};
  }
  // Code 0 is what option_code_of returns for an unknown word, so it must never reach a row. Code
  // 55 lies just past the highest code.
  EXPECT_EQ(component_type(0), nullptr);
  EXPECT_EQ(component_type(55), nullptr);
  EXPECT_EQ(short_name_of(0), "");
  EXPECT_EQ(short_name_of(55), "");
}

TEST(ComponentTypes, OptionCodeComparesWholeWordsFoldingOnlyLetters) {
  // The "\x0Fvga" case guards the folding: setting bit 0x20 on every byte would turn 0x0F into
  // 0x2F, which is '/', and the word would pass for "/vga". "/group5" shows that a known switch
  // followed by a digit is no match.
  const std::pair<const char*, int> cases[] = {
      {"/VGA", 1},
      {"/vga", 1},
      {"/Vga", 1},
      {"/vga1", 0},
      {"vga", 0},
      {"/vga ", 0},
      {"\x0Fvga", 0},
      {"/D", 7},
      {"/d", 7},
      {"/NoCompress", 54},
      {"/NOCOMPRESS", 54},
      {"/nocompress", 54},
      {"/acpi", 10},
      {"/ACPITBL", 11},
      {"/group", 53},
      {"/group5", 0},
      {"/err", 0},
      {"", 0},
      {"/", 0},
      {"release", 0},
  };
  for (const auto& [argument, code] : cases) EXPECT_EQ(option_code_of(argument), code) << argument;
}

TEST(ComponentTypes, GroupTable) {
  // Group n loads at the base segment plus n, so group 5 is 0x4029 + 5 = 0x402E and the last one,
  // 27, is 0x4044. The fixed strings below catch a wrong base constant, which this loop would not
  // notice.
  for (int n = 0; n < kGroupCount; ++n) {
    ASSERT_TRUE(group_load_text(n).has_value());
    EXPECT_EQ(*group_load_text(n), platform::format("%04X:0", kGroupBaseSegment + n));
  }
  EXPECT_EQ(*group_load_text(5), "402E:0");
  EXPECT_EQ(*group_load_text(27), "4044:0");
  EXPECT_FALSE(group_load_text(-1).has_value());
  EXPECT_FALSE(group_load_text(28).has_value());
}

TEST(ComponentTypes, ListingNamesAtEveryRangeBoundary) {
  // The offset shows up only in the "Other(...)" names: 0x4000 with offset 0x1234 is still the
  // logo, while 0x8000 with 0xC800 prints both numbers.
  const struct {
    std::uint16_t segment, offset;
    const char* name;
  } cases[] = {
      {0x4000, 0, "LOGO BitMap     "},      {0x4001, 0, "CPU micro code  "},
      {0x4003, 0, "ACPI table      "},      {0x4008, 0, "FNT0 ROM        "},
      {0x400D, 0, "FNT5 ROM        "},      {0x4012, 0, "OEM0 CODE       "},
      {0x4019, 0, "OEM7 CODE       "},      {0x401A, 0, "EPA2 ROM        "},
      {0x401F, 0, "EPA7 ROM        "},      {0x4020, 0, "LOGO2 ROM       "},
      {0x4025, 0, "LOGO7 ROM       "},      {0x4026, 0, "Flash ROM       "},
      {0x4028, 0, "ROS ROM         "},      {0x4029, 0, "GROUP ROM[ 0]   "},
      {0x4044, 0, "GROUP ROM[27]   "},      {0x4045, 0, "NoCompress ROM  "},
      {0x4046, 0, "Other(4046:0000)"},      {0x407F, 0, "XGROUP CODE     "},
      {0x4080, 0, "VGA ROM[1]      "},      {0x4085, 0, "VGA ROM[6]      "},
      {0x4086, 0, "PCI ROM[A]      "},      {0x409F, 0, "PCI ROM[Z]      "},
      {0x40A0, 0, "ISA ROM[A]      "},      {0x40A3, 0, "ISA ROM[D]      "},
      {0x40A4, 0, "ISA ROM[1]      "},      {0x40A6, 0, "ISA ROM[3]      "},
      {0x40A7, 0, "Other(40A7:0000)"},      {0x4100, 0, "XGROUP CODE     "},
      {0x5000, 0, "Other(5000:0000)"},      {0x4000, 0x1234, "LOGO BitMap     "},
      {0x8000, 0xC800, "Other(8000:C800)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing_name_of(c.segment, c.offset), c.name) << std::hex << c.segment;
  }
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. Every name
  // fills exactly 16 columns, the fallback included: "Other(" is 6, two four-digit numbers with a
  // colon are 9, and ")" is 1.
  for (unsigned segment = 0; segment <= 0xFFFF; ++segment) {
    ASSERT_EQ(listing_name_of(static_cast<std::uint16_t>(segment), 0xFFFF).size(), 16u) << segment;
  }
}

TEST(ComponentTypes, SlotKinds) {
  // The index counts from the first segment of a slot family, and both ISA kinds share one count:
  // 0x40A4 has index 4 although its letter starts again at '1'. Slots also reach one segment
  // further than the listing names do, since 0x40A7 is a slot here but is listed as "Other".
  const struct {
    std::uint16_t segment;
    SlotKind kind;
    char letter;
    int index;
  } cases[] = {
      {0x407F, SlotKind::none, '\0', 0},
      {0x4080, SlotKind::vga, '1', 0},
      {0x4085, SlotKind::vga, '6', 5},
      {0x4086, SlotKind::pci, 'A', 0},
      {0x409F, SlotKind::pci, 'Z', 25},
      {0x40A0, SlotKind::isa_with_address, 'A', 0},
      {0x40A3, SlotKind::isa_with_address, 'D', 3},
      {0x40A4, SlotKind::isa_without_address, '1', 4},
      {0x40A7, SlotKind::isa_without_address, '4', 7},
      {0x40A8, SlotKind::none, '\0', 0},
  };
  for (const auto& c : cases) {
    const Slot s = slot_kind_of(c.segment);
    EXPECT_EQ(s.kind, c.kind) << std::hex << c.segment;
    EXPECT_EQ(s.letter, c.letter) << std::hex << c.segment;
    EXPECT_EQ(s.index, c.index) << std::hex << c.segment;
  }
}

}  // namespace
}  // namespace tolvan::image
