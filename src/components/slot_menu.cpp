/*
 * Ties option codes, load segments and typed menu characters together for the option-ROM menus.
 * slot_family_of gives the family whose base segment and slot count slot_candidates uses to pick
 * chain members, and the slot indexes found there are the ones slot_letter displays and
 * menu_choice reads back. The functions share no state.
 */
#include "components/slot_menu.h"

#include "image/chain.h"
#include "image/option_codes.h"

namespace tolvan::components {
namespace {

std::optional<int> offset_in(char c, char first, char last) {
  if (c < first || c > last) return std::nullopt;
  return c - first;
}

std::optional<int> letter_index(char c) {
  // The test is for presence, not value, so 'A' with index 0 is accepted here and does not fall
  // through to the lower-case range.
  if (auto i = offset_in(c, 'A', 'Z')) return i;
  return offset_in(c, 'a', 'z');
}

}  // namespace

std::optional<SlotFamilyInfo> slot_family_of(std::uint8_t code) {
  switch (code) {
    case kCodeVga:
      return SlotFamilyInfo{SlotFamily::vga, "VGA", 0x4080, 6};
    case kCodePci:
      return SlotFamilyInfo{SlotFamily::pci, "PCI", 0x4086, 26};
    case kCodeIsa:
      return SlotFamilyInfo{SlotFamily::isa, "ISA", 0x40A0, 8};
    default:
      return std::nullopt;
  }
}

char slot_letter(SlotFamily family, int index) {
  switch (family) {
    case SlotFamily::vga:
      return static_cast<char>('1' + index);
    case SlotFamily::pci:
      return static_cast<char>('A' + index);
    case SlotFamily::isa:
      return static_cast<char>(index < 4 ? 'A' + index : '1' + (index - 4));
  }
  return '?';
}

std::vector<SlotCandidate> slot_candidates(ByteView image, std::uint32_t chain_start,
                                           const SlotFamilyInfo& family) {
  std::vector<SlotCandidate> found;
  for (const image::ChainEntry& e : image::chain_members(image, chain_start, image.size())) {
    // Two members with the same segment give two candidates. PCI example: 0x4088 - 0x4086 = 2,
    // shown as 'C'.
    const int index = e.load_segment() - family.base_segment;
    if (index >= 0 && index < family.slot_count) found.push_back({index, e.stored_name()});
  }
  return found;
}

std::optional<int> menu_choice(SlotFamily family, std::string_view answer) {
  if (answer.empty()) return std::nullopt;
  const char c = answer.front();
  switch (family) {
    case SlotFamily::vga:
      return offset_in(c, '1', '6');
    case SlotFamily::pci:
      return letter_index(c);
    case SlotFamily::isa:
      // Must mirror slot_letter: index 7 is shown as '4', and '4' comes back as 3 + 4 = 7.
      if (auto digit = offset_in(c, '1', '6')) return *digit + 4;
      return letter_index(c);
  }
  return std::nullopt;
}

}  // namespace tolvan::components
