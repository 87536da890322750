/*
 * Reads the hexadecimal segment at the front of an address operand; the two parsers differ only in
 * their stop characters, and nothing after the stop is examined.
 */
#include "formats/address_operand.h"

namespace tolvan::formats {
namespace {

// Hexadecimal digits up to the first stop character, keeping the low 16 bits.
std::optional<std::uint16_t> parse_hex_until(std::string_view text, std::string_view stops) {
  std::uint16_t value = 0;
  for (char ch : text) {
    if (stops.find(ch) != std::string_view::npos) break;
    unsigned digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else if (ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Older digits drop off the top: "12345" gives 0x2345.
    value = static_cast<std::uint16_t>((static_cast<unsigned>(value) << 4) + digit);
  }
  // Empty text, or text that starts with a stop character, gives 0 and not an empty result.
  return value;
}

}  // namespace

std::optional<std::uint16_t> parse_other_address(std::string_view text) {
  return parse_hex_until(text, ":");
}

std::optional<std::uint16_t> parse_isa_address(std::string_view text) {
  return parse_hex_until(text, ":/");
}

}  // namespace tolvan::formats
