#pragma once
// Where an add puts its member: the load segment and the load-address text that the member
// header gets, from the command's option code. Both interfaces (the DOS command loop and a
// repack's new entries) take them from here and say in their own words why one is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::components {

struct LoadTarget {
  std::uint16_t segment = 0;
  std::string text;  // the load-address text, as "7000:0"
};

// The option code an add works with: "/ncr" and "/aha" (codes 2 and 3) add PCI ROMs.
std::uint8_t add_code(std::uint8_t option_code);

// The target of an add with option code `code` (after add_code): "/other" takes it from its
// address operand (nothing when that does not parse), "/group" from the group number
// (nothing outside 0..27), every other code from its row of the component type table
// (kNoSegment and no text for a row without a load address; nothing for an unknown code).
std::optional<LoadTarget> load_target(std::uint8_t code, std::string_view other_address,
                                      int group_number);

}  // namespace tolvan::components
