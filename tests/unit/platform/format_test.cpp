// printf-style formatting into a string, for texts of every length: short ones are made in
// one pass, longer ones in two.
#include "platform/format.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tolvan::platform
