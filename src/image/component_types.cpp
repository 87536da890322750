/*
 * Translates between a component's option code, command switch, load segment and listing name. One
 * table of types, ordered by code, serves the lookups by code, by switch and, for single segments,
 * by segment. Segments that form runs are worked out by arithmetic instead: slot_kind_of handles
 * the VGA, PCI and ISA runs for both the type code and the listing name, and the groups are
 * counted from their base segment. The tables are constant and live as long as the program, so the
 * pointers and views handed out stay valid.
 */
#include "image/component_types.h"

#include <array>

#include "platform/format.h"

namespace tolvan::image {
namespace {

// The address is given twice, as text and as number, and the two must agree: "400a:0" goes with
// 0x400A.
constexpr ComponentType fixed(std::uint8_t code, std::string_view sw, std::string_view text,
                              std::uint16_t segment, std::string_view short_name) {
  return {code, sw, LoadSource::table, text, segment, short_name};
}

// For types whose load address does not come from this table: the text is empty and the segment is
// kNoSegment. The segment lookup passes over these rows because their source is not
// LoadSource::table.
constexpr ComponentType special(std::uint8_t code, std::string_view sw, LoadSource source,
                                std::string_view short_name) {
  return {code, sw, source, {}, kNoSegment, short_name};
}

// Letter case of the load-address texts as new members have always been written.
constexpr std::array<ComponentType, kOptionCodeCount> kTypes = {{
    fixed(1, "/vga", "4080:0", 0x4080, "VGA"),
    fixed(2, "/ncr", "4086:0", 0x4086, ""),  // runs as "/pci"
    fixed(3, "/aha", "4086:0", 0x4086, ""),  // runs as "/pci"
    special(4, "/other", LoadSource::operand, "Other"),
    fixed(5, "/logo", "4000:0", 0x4000, "Logo"),
    special(6, "", LoadSource::none, ""),
    special(7, "/d", LoadSource::none, "D"),
    fixed(8, "/cpucode", "4001:0", 0x4001, "CPUCODE"),
    fixed(9, "/epa", "4002:0", 0x4002, "EPA"),
    fixed(10, "/acpi", "4003:0", 0x4003, "ACPI"),
    fixed(11, "/acpitbl", "4003:0", 0x4003, "ACPI"),
    fixed(12, "/vsa", "4004:0", 0x4004, "VSA"),
    fixed(13, "/pci", "4086:0", 0x4086, "PCI"),
    fixed(14, "/hpm", "4005:0", 0x4005, "HPM"),
    fixed(15, "/hpc", "4006:0", 0x4006, "HPC"),
    fixed(16, "/vrs", "4007:0", 0x4007, "VRS"),
    fixed(17, "/isa", "40A0:0", 0x40A0, "ISA"),  // 40A4:0 when no ISA address follows
    fixed(18, "/fnt0", "4008:0", 0x4008, "FNT0"),
    fixed(19, "/fnt1", "4009:0", 0x4009, "FNT1"),
    fixed(20, "/fnt2", "400a:0", 0x400A, "FNT2"),
    fixed(21, "/fnt3", "400b:0", 0x400B, "FNT3"),
    fixed(22, "/fnt4", "400c:0", 0x400C, "FNT4"),
    fixed(23, "/fnt5", "400d:0", 0x400D, "FNT5"),
    fixed(24, "/ygroup", "400e:0", 0x400E, "YGROUP"),
    fixed(25, "/mib", "400f:0", 0x400F, "MIB"),
    fixed(26, "/epa1", "4010:0", 0x4010, "EPA1"),
    fixed(27, "/logo1", "4011:0", 0x4011, "LOGO1"),
    fixed(28, "/oem0", "4012:0", 0x4012, "OEM0"),
    fixed(29, "/oem1", "4013:0", 0x4013, "OEM1"),
    fixed(30, "/oem2", "4014:0", 0x4014, "OEM2"),
    fixed(31, "/oem3", "4015:0", 0x4015, "OEM3"),
    fixed(32, "/oem4", "4016:0", 0x4016, "OEM4"),
    fixed(33, "/oem5", "4017:0", 0x4017, "OEM5"),
    fixed(34, "/oem6", "4018:0", 0x4018, "OEM6"),
    fixed(35, "/oem7", "4019:0", 0x4019, "OEM7"),
    fixed(36, "/xgroup", "407F:0", 0x407F, "XGROUP"),
    special(37, "/btvga", LoadSource::none, ""),
    fixed(38, "/epa2", "401a:0", 0x401A, "EPA2"),
    fixed(39, "/epa3", "401b:0", 0x401B, "EPA3"),
    fixed(40, "/epa4", "401c:0", 0x401C, "EPA4"),
    fixed(41, "/epa5", "401d:0", 0x401D, "EPA5"),
    fixed(42, "/epa6", "401e:0", 0x401E, "EPA6"),
    fixed(43, "/epa7", "401f:0", 0x401F, "EPA7"),
    fixed(44, "/logo2", "4020:0", 0x4020, "Logo2"),
    fixed(45, "/logo3", "4021:0", 0x4021, "Logo3"),
    fixed(46, "/logo4", "4022:0", 0x4022, "Logo4"),
    fixed(47, "/logo5", "4023:0", 0x4023, "Logo5"),
    fixed(48, "/logo6", "4024:0", 0x4024, "Logo6"),
    fixed(49, "/logo7", "4025:0", 0x4025, "Logo7"),
    fixed(50, "/qelflash", "4026:0", 0x4026, "Flash ROM"),
    fixed(51, "/nnoprom", "4027:0", 0x4027, "NNOPROM"),
    fixed(52, "/ros", "4028:0", 0x4028, "ROS"),
    special(53, "/group", LoadSource::group, "GROUP"),
    fixed(54, "/NoCompress", "4045:0", 0x4045, "NoCompress"),
}};

// Indexed by group number: group 0 is "4029:0", group 27 is "4044:0".
constexpr std::array<std::string_view, kGroupCount> kGroupTexts = {
    "4029:0", "402A:0", "402B:0", "402C:0", "402D:0", "402E:0", "402F:0",
    "4030:0", "4031:0", "4032:0", "4033:0", "4034:0", "4035:0", "4036:0",
    "4037:0", "4038:0", "4039:0", "403A:0", "403B:0", "403C:0", "403D:0",
    "403E:0", "403F:0", "4040:0", "4041:0", "4042:0", "4043:0", "4044:0",
};

// A fixed listing name, or a run of them whose digit counts up with the segment
// ("FNT0 ROM" .. "FNT5 ROM"). Names are padded with spaces to 16 characters.
struct FixedName {
  // Both ends are included.
  std::uint16_t first, last;  // segment range
  std::string_view prefix;
  // The result is one character, so a run must not count past 9.
  int first_digit;  // digit of `first`; -1 for a single name without a digit
  std::string_view suffix;
};

// The ranges do not overlap, so the order of the rows does not affect the lookup. The group
// segments and the VGA, PCI and ISA slots are absent because listing_name_of builds their names
// itself.
constexpr FixedName kFixedNames[] = {
    {0x4000, 0x4000, "LOGO BitMap", -1, ""}, {0x4001, 0x4001, "CPU micro code", -1, ""},
    {0x4002, 0x4002, "EPA LOGO", -1, ""},    {0x4003, 0x4003, "ACPI table", -1, ""},
    {0x4004, 0x4004, "VSA driver", -1, ""},  {0x4005, 0x4005, "HPM ROM", -1, ""},
    {0x4006, 0x4006, "HPC ROM", -1, ""},     {0x4007, 0x4007, "VRS ROM", -1, ""},
    {0x4008, 0x400D, "FNT", 0, " ROM"},      {0x400E, 0x400E, "YGROUP ROM", -1, ""},
    {0x400F, 0x400F, "MIB ROM", -1, ""},     {0x4010, 0x4010, "EPA1 ROM", -1, ""},
    {0x4011, 0x4011, "LOGO1 ROM", -1, ""},   {0x4012, 0x4019, "OEM", 0, " CODE"},
    {0x401A, 0x401F, "EPA", 2, " ROM"},      {0x4020, 0x4025, "LOGO", 2, " ROM"},
    {0x4026, 0x4026, "Flash ROM", -1, ""},   {0x4027, 0x4027, "NNOPROM", -1, ""},
    {0x4028, 0x4028, "ROS ROM", -1, ""},     {0x4045, 0x4045, "NoCompress ROM", -1, ""},
    {0x407F, 0x407F, "XGROUP CODE", -1, ""}, {0x4100, 0x4100, "XGROUP CODE", -1, ""},
};

// The segment must lie in the range of f. For 0x401C the EPA row starts at 0x401A with digit 2,
// which gives "EPA4 ROM" and eight spaces. The resize would cut a name longer than 16 characters;
// the longest in the table has 14.
std::string fixed_name(const FixedName& f, std::uint16_t segment) {
  std::string name(f.prefix);
  if (f.first_digit >= 0) name += static_cast<char>('0' + f.first_digit + (segment - f.first));
  name += f.suffix;
  name.resize(16, ' ');
  return name;
}

// Folds only A to Z, whatever the locale.
char fold_letter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The lengths must match, so "/epa" is never taken for "/epa1".
bool equal_folding_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_letter(a[i]) != fold_letter(b[i])) return false;
  }
  return true;
}

}  // namespace

std::span<const ComponentType> component_types() {
  return kTypes;
}

// Codes start at 1 and index the table directly: code 13 is kTypes[12]. A new row must therefore
// keep the table in code order without gaps. Code 0, which option_code_of returns for an unknown
// switch, gives null.
const ComponentType* component_type(std::uint8_t code) {
  if (code < 1 || code > kOptionCodeCount) return nullptr;
  return &kTypes[code - 1u];
}

// Rows without a switch text are skipped; otherwise an empty argument would match code 6.
std::uint8_t option_code_of(std::string_view argument) {
  for (const auto& t : kTypes) {
    if (!t.switch_text.empty() && equal_folding_letters(argument, t.switch_text)) return t.code;
  }
  return 0;
}

// An empty result means either an unknown code or a type without a short name, such as 2 or 37.
std::string_view short_name_of(std::uint8_t code) {
  const ComponentType* t = component_type(code);
  return t ? t->short_name : std::string_view{};
}

// Several types can share a segment, so this does not always give back the code a member was added
// with: 0x4086 gives 13, though codes 2 and 3 load there too. Slots are tested first because the
// table has only the first segment of a slot run; 0x4081 is VGA but has no row.
std::uint8_t type_code_of_segment(std::uint16_t segment) {
  switch (slot_kind_of(segment).kind) {
    case SlotKind::vga:
      return 1;
    case SlotKind::pci:
      return 13;
    case SlotKind::isa_with_address:
    case SlotKind::isa_without_address:
      return 17;
    case SlotKind::none:
      break;
  }
  // The group row in the table has no segment of its own, so the range is tested here.
  if (segment >= kGroupBaseSegment && segment < kGroupBaseSegment + kGroupCount) return 53;
  // The first matching row wins: 0x4003 gives 10 ("/acpi"), not 11 ("/acpitbl").
  for (const ComponentType& row : kTypes) {
    if (row.load_source == LoadSource::table && row.load_segment == segment &&
        !row.short_name.empty()) {
      return row.code;
    }
  }
  return 4;  // "/other"
}

// Covers the logo and EPA segments. The OEM segments 0x4012 to 0x4019 lie between them and are
// left out, hence the separate tests.
bool holds_logo_bitmap(std::uint16_t segment) {
  return segment == 0x4000 || segment == 0x4002 || segment == 0x4010 || segment == 0x4011 ||
         (segment >= 0x401A && segment <= 0x4025);
}

// The range test comes before the cast, which would turn a negative group into a huge index.
std::optional<std::string_view> group_load_text(int group) {
  if (group < 0 || group >= kGroupCount) return std::nullopt;
  return kGroupTexts[static_cast<std::size_t>(group)];
}

// Each form comes out 16 characters wide, so listing columns line up; a changed format must keep
// its padding. Fixed names are tried first, then groups, then slots, and what is left shows its
// raw address.
std::string listing_name_of(std::uint16_t segment, std::uint16_t offset) {
  for (const auto& f : kFixedNames) {
    if (segment >= f.first && segment <= f.last) return fixed_name(f, segment);
  }
  if (segment >= kGroupBaseSegment && segment < kGroupBaseSegment + kGroupCount) {
    // The number takes two places: group 5 gives "GROUP ROM[ 5]" and three spaces.
    return platform::format("GROUP ROM[%2d]   ", segment - kGroupBaseSegment);
  }
  const Slot slot = slot_kind_of(segment);
  switch (slot.kind) {
    case SlotKind::vga:
      return platform::format("VGA ROM[%c]      ", slot.letter);
    case SlotKind::pci:
      return platform::format("PCI ROM[%c]      ", slot.letter);
    case SlotKind::isa_with_address:
      return platform::format("ISA ROM[%c]      ", slot.letter);
    case SlotKind::isa_without_address:
      // The listing stops the ISA range at 0x40A6; 0x40A7 lists as Other.
      if (segment <= 0x40A6) return platform::format("ISA ROM[%c]      ", slot.letter);
      break;
    case SlotKind::none:
      break;
  }
  return platform::format("Other(%04X:%04X)", segment, offset);
}

// Gives the slot's kind, the character shown in the listing and an index counted from 0. PCI has
// 26 segments, which fill the letters A to Z exactly.
Slot slot_kind_of(std::uint16_t segment) {
  // Letter and index are passed separately because they do not start together in the last ISA
  // range.
  auto make = [](SlotKind kind, char first_letter, int letter_index, int index) {
    return Slot{kind, static_cast<char>(first_letter + letter_index), index};
  };
  if (segment >= 0x4080 && segment <= 0x4085) {
    return make(SlotKind::vga, '1', segment - 0x4080, segment - 0x4080);
  }
  if (segment >= 0x4086 && segment <= 0x409F) {
    return make(SlotKind::pci, 'A', segment - 0x4086, segment - 0x4086);
  }
  if (segment >= 0x40A0 && segment <= 0x40A3) {
    return make(SlotKind::isa_with_address, 'A', segment - 0x40A0, segment - 0x40A0);
  }
  if (segment >= 0x40A4 && segment <= 0x40A7) {
    // The character restarts at '1' while the index runs on from the four ISA slots with an
    // address: 0x40A5 gives '2' and index 5.
    return make(SlotKind::isa_without_address, '1', segment - 0x40A4, segment - 0x40A0);
  }
  return {};
}

}  // namespace tolvan::image
