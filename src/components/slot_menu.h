#pragma once
// The numbered option-ROM slots that release and extract offer in a menu: VGA, PCI and ISA.
// A family's slots are the load segments base .. base + slot_count - 1; slot index i is the
// segment base + i.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tolvan::components {

enum class SlotFamily : std::uint8_t { vga, pci, isa };

struct SlotFamilyInfo {
  SlotFamily family;
  const char* label;           // "VGA", "PCI", "ISA": candidate lines and messages
  std::uint16_t base_segment;  // segment of slot index 0
  int slot_count;              // 6, 26, 8
};

// The slot family of an option code (1 VGA, 13 PCI, 17 ISA); nothing for other options.
std::optional<SlotFamilyInfo> slot_family_of(std::uint8_t code);

// Slot letter of index i: VGA '1' + i; PCI 'A' + i; ISA 'A' + i for 0..3, '1' + (i - 4)
// from 4 on.
char slot_letter(SlotFamily family, int index);

struct SlotCandidate {
  int index = 0;     // segment - base segment
  std::string name;  // stored name, whole
};

// The members of the chain from `chain_start` (up to the first position that is not a whole
// member) whose load segment is one of the family's slots, in chain order.
std::vector<SlotCandidate> slot_candidates(ByteView image, std::uint32_t chain_start,
                                           const SlotFamilyInfo& family);

// The slot index that a menu answer selects by its first character:
//   VGA '1'..'6' -> 0..5;  PCI 'A'..'Z' / 'a'..'z' -> 0..25;
//   ISA '1'..'6' -> 4..9, 'A'..'Z' / 'a'..'z' -> 0..25.
// Nothing for any other character or an empty answer. The index is not checked against the
// family's slots (an ISA answer may give an index past them).
std::optional<int> menu_choice(SlotFamily family, std::string_view answer);

}  // namespace tolvan::components
