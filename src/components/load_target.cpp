/*
 * Picks the load segment and address text for an add: the address operand and the group number are
 * handled apart, and other codes are looked up in the component type table.
 */
#include "components/load_target.h"

#include "formats/address_operand.h"
#include "image/component_types.h"
#include "image/option_codes.h"

namespace tolvan::components {

std::uint8_t add_code(std::uint8_t option_code) {
  return option_code == 2 || option_code == 3 ? kCodePci : option_code;
}

std::optional<LoadTarget> load_target(std::uint8_t code, std::string_view other_address,
                                      int group_number) {
  if (code == kCodeOther) {
    const auto segment = formats::parse_other_address(other_address);
    if (!segment) return std::nullopt;
    // The text stays as typed; only the segment is parsed.
    return LoadTarget{*segment, std::string(other_address)};
  }
  if (code == kCodeGroup) {
    const auto text = image::group_load_text(group_number);
    if (!text) return std::nullopt;
    // Group 5 gets kGroupBaseSegment + 5; the text lookup has already turned away numbers out of
    // range.
    return LoadTarget{static_cast<std::uint16_t>(image::kGroupBaseSegment + group_number),
                      std::string(*text)};
  }
  const image::ComponentType* row = image::component_type(code);
  if (row == nullptr) return std::nullopt;
  return LoadTarget{row->load_segment, std::string(row->load_text)};
}

}  // namespace tolvan::components
