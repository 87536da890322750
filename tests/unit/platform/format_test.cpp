// printf-style formatting into a string, for texts of every length: short ones are made in
// one pass, longer ones in two.
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/notation.h"

namespace tolvan::platform {
namespace {

TEST(Format, TextsOfEveryLengthComeOutWhole) {
  for (const std::size_t length : {0u, 1u, 254u, 255u, 256u, 257u, 4000u}) {
    const std::string word(length, 'x');
    EXPECT_EQ(format("%s", word.c_str()), word) << length;
    EXPECT_EQ(format("[%s]%d", word.c_str(), 42), "[" + word + "]42") << length;
  }
  EXPECT_EQ(format("%04X:%04X", 0x4008u, 0u), "4008:0000");
  EXPECT_EQ(format("%s", ""), "");
}

TEST(Format, AppendedTextsFollowWhatIsThere) {
  for (const std::size_t length : {0u, 1u, 255u, 256u, 257u, 4000u}) {
    const std::string word(length, 'y');
    std::string out = "head ";
    append_format(out, "%s|%u", word.c_str(), 7u);
    EXPECT_EQ(out, "head " + word + "|7") << length;
  }
  std::string out = "kept";
  append_format(out, "%s", "");
  EXPECT_EQ(out, "kept");
}

// The number appenders against printf itself: every value a page draws (coordinates of
// every size, ties at the last digit, zero, huge values) and every kind of integer.
TEST(Format, NumbersAppendedAsPrintfWritesThem) {
  std::vector<double> values = {0.0, -0.0,   0.005,  0.015, 0.125, 0.375,  1.0 / 3,
                                2.5, 12.345, 99.995, 1e15,  1e300, -1e300, 123456789.987654321};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 5000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    values.push_back(unit * (i % 3 == 0 ? 1200.0 : i % 3 == 1 ? 64.0 : 1e7));
    values.push_back(static_cast<double>(state >> 40) / 8.0);  // exact ties: k / 8
  }
  for (const double v : values) {
    for (const int precision : {0, 1, 2}) {
      std::string out = "x=";
      append_fixed(out, v, precision);
      EXPECT_EQ(out, format("x=%.*f", precision, v)) << precision;
    }
  }
  for (const unsigned long long v :
       {0ull, 9ull, 10ull, 0xFFFFFull, 0x100000ull, 0xABCDEFull, 18446744073709551615ull}) {
    std::string out = "n";
    append_decimal(out, v);
    EXPECT_EQ(out, format("n%llu", v));
    for (const int digits : {0, 1, 2, 5, 8}) {
      EXPECT_EQ(hex_text(v, digits), format("0x%0*llX", digits, v)) << digits;
    }
  }
  for (const unsigned segment : {0x0000u, 0x4008u, 0xABCDu, 0xFFFFu}) {
    for (const unsigned offset : {0x0000u, 0x0010u, 0xF00Fu}) {
      EXPECT_EQ(load_address_text(static_cast<std::uint16_t>(segment),
                                  static_cast<std::uint16_t>(offset)),
                format("%04X:%04X", segment, offset));
    }
  }
}

}  // namespace
}  // namespace tolvan::platform
