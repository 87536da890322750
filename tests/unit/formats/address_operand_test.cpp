/*
 * Runs a table of operand texts through the two address parsers, which part ways on "/vga": one
 * gives no value, the ISA one gives 0.
 */
#include "formats/address_operand.h"

#include <gtest/gtest.h>

namespace tolvan::formats {
namespace {

TEST(AddressOperand, OtherAndIsaAddresses) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> other, isa;
  };
  // Of five digits the last four count: "12345" gives 0x2345.
  const Case cases[] = {
      {"8000:0", 0x8000, 0x8000},
      {"C800:0", 0xC800, 0xC800},
      {"80G0:0", std::nullopt, std::nullopt},
      {"C8Z0", std::nullopt, std::nullopt},
      {"/vga", std::nullopt, 0},
      {"0000:0", 0, 0},
      {"12345", 0x2345, 0x2345},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_other_address(c.text), c.other) << c.text;
    EXPECT_EQ(parse_isa_address(c.text), c.isa) << c.text;
  }
}

}  // namespace
}  // namespace tolvan::formats
