/*
 * Checks that the load image starts where the MZ header, counted in 16-byte paragraphs at byte 8,
 * ends.
 */
#include "formats/exe_load_image.h"

#include <gtest/gtest.h>

namespace tolvan::formats {
namespace {

using tolvan::Bytes;

TEST(ExeLoadImage, EverythingAfterTheHeader) {
  Bytes exe(40, 0);
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[8] = 2;  // 2 paragraphs: 32 bytes
  for (std::size_t i = 32; i < exe.size(); ++i) exe[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(exe_load_image(exe), Bytes(exe.begin() + 32, exe.end()));
  // 3 paragraphs are 48 bytes, more than the 40 here.
  exe[8] = 3;  // the header reaches past the file
  EXPECT_EQ(exe_load_image(exe), Bytes{});
  exe[1] = 'Y';
  EXPECT_EQ(exe_load_image(exe), Bytes{});
}

}  // namespace
}  // namespace tolvan::formats
