#pragma once
// The segment addresses typed after "/other" and "/isa Filename", such as "C800:0".

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvan::formats {

// The segment of an "/other" address such as "8000:0"; nothing when a character before the
// ':' is not a hexadecimal digit.
std::optional<std::uint16_t> parse_other_address(std::string_view text);
// The ISA address after "/isa Filename" (digits up to the end, ':' or '/'); 0 means none;
// nothing when another character is met.
std::optional<std::uint16_t> parse_isa_address(std::string_view text);

}  // namespace tolvan::formats
