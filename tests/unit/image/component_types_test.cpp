#include "image/component_types.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/format.h"

namespace tolvan::image {
namespace {

TEST(ComponentTypes, EveryRowOfTheTable) {
  struct Row {
    int code;
    const char* switch_text;
    LoadSource source;
    const char* load_text;
    std::uint16_t segment;
    const char* short_name;
  };
  constexpr auto T = LoadSource::table;
  constexpr std::uint16_t N = kNoSegment;
  const Row rows[] = {
      {1, "/vga", T, "4080:0", 0x4080, "VGA"},
      {2, "/ncr", T, "4086:0", 0x4086, ""},
      {3, "/aha", T, "4086:0", 0x4086, ""},
      {4, "/other", LoadSource::operand, "", N, "Other"},
      {5, "/logo", T, "4000:0", 0x4000, "Logo"},
      {6, "", LoadSource::none, "", N, ""},
      {7, "/d", LoadSource::none, "", N, "D"},
      {8, "/cpucode", T, "4001:0", 0x4001, "CPUCODE"},
      {9, "/epa", T, "4002:0", 0x4002, "EPA"},
      {10, "/acpi", T, "4003:0", 0x4003, "ACPI"},
      {11, "/acpitbl", T, "4003:0", 0x4003, "ACPI"},
      {12, "/vsa", T, "4004:0", 0x4004, "VSA"},
      {13, "/pci", T, "4086:0", 0x4086, "PCI"},
      {14, "/hpm", T, "4005:0", 0x4005, "HPM"},
      {15, "/hpc", T, "4006:0", 0x4006, "HPC"},
      {16, "/vrs", T, "4007:0", 0x4007, "VRS"},
      {17, "/isa", T, "40A0:0", 0x40A0, "ISA"},
      {18, "/fnt0", T, "4008:0", 0x4008, "FNT0"},
      {19, "/fnt1", T, "4009:0", 0x4009, "FNT1"},
      {20, "/fnt2", T, "400a:0", 0x400A, "FNT2"},
      {21, "/fnt3", T, "400b:0", 0x400B, "FNT3"},
      {22, "/fnt4", T, "400c:0", 0x400C, "FNT4"},
      {23, "/fnt5", T, "400d:0", 0x400D, "FNT5"},
      {24, "/ygroup", T, "400e:0", 0x400E, "YGROUP"},
      {25, "/mib", T, "400f:0", 0x400F, "MIB"},
      {26, "/epa1", T, "4010:0", 0x4010, "EPA1"},
      {27, "/logo1", T, "4011:0", 0x4011, "LOGO1"},
      {28, "/oem0", T, "4012:0", 0x4012, "OEM0"},
      {29, "/oem1", T, "4013:0", 0x4013, "OEM1"},
      {30, "/oem2", T, "4014:0", 0x4014, "OEM2"},
      {31, "/oem3", T, "4015:0", 0x4015, "OEM3"},
      {32, "/oem4", T, "4016:0", 0x4016, "OEM4"},
      {33, "/oem5", T, "4017:0", 0x4017, "OEM5"},
      {34, "/oem6", T, "4018:0", 0x4018, "OEM6"},
      {35, "/oem7", T, "4019:0", 0x4019, "OEM7"},
      {36, "/xgroup", T, "407F:0", 0x407F, "XGROUP"},
      {37, "/btvga", LoadSource::none, "", N, ""},
      {38, "/epa2", T, "401a:0", 0x401A, "EPA2"},
      {39, "/epa3", T, "401b:0", 0x401B, "EPA3"},
      {40, "/epa4", T, "401c:0", 0x401C, "EPA4"},
      {41, "/epa5", T, "401d:0", 0x401D, "EPA5"},
      {42, "/epa6", T, "401e:0", 0x401E, "EPA6"},
      {43, "/epa7", T, "401f:0", 0x401F, "EPA7"},
      {44, "/logo2", T, "4020:0", 0x4020, "Logo2"},
      {45, "/logo3", T, "4021:0", 0x4021, "Logo3"},
      {46, "/logo4", T, "4022:0", 0x4022, "Logo4"},
      {47, "/logo5", T, "4023:0", 0x4023, "Logo5"},
      {48, "/logo6", T, "4024:0", 0x4024, "Logo6"},
      {49, "/logo7", T, "4025:0", 0x4025, "Logo7"},
      {50, "/qelflash", T, "4026:0", 0x4026, "Flash ROM"},
      {51, "/nnoprom", T, "4027:0", 0x4027, "NNOPROM"},
      {52, "/ros", T, "4028:0", 0x4028, "ROS"},
      {53, "/group", LoadSource::group, "", N, "GROUP"},
      {54, "/NoCompress", T, "4045:0", 0x4045, "NoCompress"},
  };
  ASSERT_EQ(std::size(rows), component_types().size());
  for (const Row& r : rows) {
    const auto code = static_cast<std::uint8_t>(r.code);
    const ComponentType* t = component_type(code);
    ASSERT_NE(t, nullptr) << r.code;
    EXPECT_EQ(t->code, code);
    EXPECT_EQ(t->switch_text, r.switch_text) << r.code;
    EXPECT_EQ(t->load_source, r.source) << r.code;
    EXPECT_EQ(t->load_text, r.load_text) << r.code;
    EXPECT_EQ(t->load_segment, r.segment) << r.code;
    EXPECT_EQ(short_name_of(code), r.short_name) << r.code;
    if (code != kNoSwitchCode) {
      EXPECT_EQ(option_code_of(r.switch_text), code) << r.switch_text;
    }
  }
  EXPECT_EQ(component_type(0), nullptr);
  EXPECT_EQ(component_type(55), nullptr);
  EXPECT_EQ(short_name_of(0), "");
  EXPECT_EQ(short_name_of(55), "");
}

TEST(ComponentTypes, OptionCodeComparesWholeWordsFoldingOnlyLetters) {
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
  for (unsigned segment = 0; segment <= 0xFFFF; ++segment) {
    ASSERT_EQ(listing_name_of(static_cast<std::uint16_t>(segment), 0xFFFF).size(), 16u) << segment;
  }
}

TEST(ComponentTypes, SlotKinds) {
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
