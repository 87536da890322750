#pragma once
// The component type table: how a component type is named on the command line (switch and
// option code), which load address new members of the type get, how messages name it (short
// name) and how the listing names a member found in the image (listing name). Option-ROM
// slots and groups are ranges of load segments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvan::image {

constexpr std::uint8_t kOptionCodeCount = 54;  // option codes 1 .. 54
constexpr std::uint8_t kNoSwitchCode = 6;      // the one code no switch text gives
constexpr std::uint16_t kNoSegment = 0xFFFF;   // "no load segment" ("/D", "/btvga")
constexpr std::uint16_t kSystemBiosSegment = 0x5000;
constexpr std::uint16_t kMicrocodeSegment = 0x4001;
constexpr std::uint16_t kGroupBaseSegment = 0x4029;  // group n has segment 0x4029 + n
constexpr int kGroupCount = 28;                      // groups 0 .. 27

// Where a command of the type gets its load address from.
enum class LoadSource : std::uint8_t {
  table,    // the row's load_text and load_segment
  operand,  // "/other": the address operand of the command
  group,    // "/group": the group table entry of the group number
  none,     // "/d", "/btvga" and code 6: no load address
};

struct ComponentType {
  std::uint8_t code;             // option code 1 .. 54
  std::string_view switch_text;  // "/vga"; empty for code 6
  LoadSource load_source;
  std::string_view load_text;   // "4080:0"; empty unless load_source is table
  std::uint16_t load_segment;   // kNoSegment unless load_source is table
  std::string_view short_name;  // "VGA"; empty for codes 2, 3, 6 and 37
};

// All 54 rows in code order (row i has code i + 1).
std::span<const ComponentType> component_types();

// The row of an option code; nothing for 0 and codes above 54.
const ComponentType* component_type(std::uint8_t code);

// Option code of a command-line argument: the first switch text (in code order) equal to the
// whole argument, the letters A-Z and a-z counting as equal and nothing else folded; 0 when
// none is. No argument gives code 6.
std::uint8_t option_code_of(std::string_view argument);

// Short name used in messages and the "/err" report; empty for 2, 3, 6, 37 and unknown codes.
std::string_view short_name_of(std::uint8_t code);

// The option code of the type a member with this load segment belongs to: the option-ROM
// slots ("/vga", "/pci", "/isa") and groups ("/group") by their ranges, then the table's own
// segments (the first row with a short name); any other segment is "/other" (4).
std::uint8_t type_code_of_segment(std::uint16_t segment);

// Group table entry for group number n ("4029:0" .. "4044:0", upper-case digits); nothing
// for a number outside 0 .. 27.
std::optional<std::string_view> group_load_text(int group);

// The 16-character name the listing shows for a member with this load address: the fixed
// name of the segment, else the first matching range (groups, VGA, PCI, ISA A-D, ISA 1-3),
// else "Other(SSSS:OOOO)". Segment 0x40A7 is listed as Other although it is an ISA slot.
std::string listing_name_of(std::uint16_t segment, std::uint16_t offset);

enum class SlotKind : std::uint8_t { none, vga, pci, isa_with_address, isa_without_address };

struct Slot {
  SlotKind kind = SlotKind::none;
  char letter = '\0';  // '1'.. for VGA and ISA without address, 'A'.. for PCI and ISA with one
  int index = 0;       // slot number in its family: segment - 0x4080 (VGA), - 0x4086 (PCI),
                       // - 0x40A0 (ISA, both kinds: 0 .. 7)
};

// Option-ROM slot of a load segment: VGA 0x4080-0x4085 ('1'-'6'), PCI 0x4086-0x409F
// ('A'-'Z'), ISA with address 0x40A0-0x40A3 ('A'-'D'), ISA without 0x40A4-0x40A7 ('1'-'4').
Slot slot_kind_of(std::uint16_t segment);

// True for the load segments of the types whose members hold logo bitmaps: the OEM logo
// (4000) and the EPA logo (4002), EPA1 (4010), LOGO1 (4011), EPA2-7 (401A-401F) and LOGO2-7
// (4020-4025).
bool holds_logo_bitmap(std::uint16_t segment);

}  // namespace tolvan::image
