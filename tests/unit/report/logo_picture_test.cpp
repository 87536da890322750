// The picture of a logo member is the BMP an extract writes; members that give no picture
// say why instead of failing the report.
#include "report/logo_picture.h"

#include <gtest/gtest.h>

#include "formats/logo_bitmap.h"
#include "lzh/member_header.h"
#include "support/bitmap_fixtures.h"
#include "support/image_builder.h"

namespace tolvan::report {
namespace {

using testing::MemberPlan;

// Wraps the data as a member at a logo segment with a matching header, so that a test can then
// spoil one thing at a time.
tolvan::Bytes member_file(tolvan::Bytes data) {
  return testing::make_member_file(MemberPlan{0x4000, 0, "logo.bmp", std::move(data)});
}

TEST(LogoPicture, IsTheBmpAnExtractWrites) {
  const formats::LogoConversion logo =
      formats::convert_bmp_to_logo(testing::tiny_bmp(), formats::LogoMode::epa, 0);
  ASSERT_TRUE(logo.error.empty()) << logo.error;
  const LogoPicture picture = logo_picture(member_file(logo.logo));
  EXPECT_TRUE(picture.error.empty()) << picture.error;
  // The expected bytes come from the converter run straight on the logo, so the member has to
  // unpack to exactly that logo.
  EXPECT_EQ(picture.bmp, formats::convert_logo_to_bmp(logo.logo).bmp);
  EXPECT_EQ(picture.width, 8u);
  EXPECT_EQ(picture.height, 2u);
  EXPECT_EQ(picture.bits_per_pixel, 4u);
}

TEST(LogoPicture, MembersWithoutAPictureSayWhy) {
  tolvan::Bytes bad_sum = member_file({1, 2, 3});
  // Flipping a bit makes the stored sum differ whatever its value was.
  bad_sum[lzh::member_field::kHeaderSum] ^= 1;
  tolvan::Bytes unknown = member_file({1, 2, 3});
  unknown[lzh::member_field::kMethodDigit] = '7';
  // The sum is made right again after the edit, here and for the size below; otherwise the header
  // check would answer first. The digit '7' is byte 55, the number in the expected reason.
  lzh::update_header_sum(unknown);
  tolvan::Bytes huge = member_file({1, 2, 3});
  tolvan::put_u32(huge, lzh::member_field::kOriginalSize, 0xFFFFFFFF);
  lzh::update_header_sum(huge);
  tolvan::Bytes cut = member_file(tolvan::Bytes(100, 0));
  // The tail goes but the header is not adjusted, so the member is shorter than it was made to be.
  cut.resize(cut.size() - 50);

  const struct {
    const char* what;
    tolvan::Bytes member;
    const char* reason;
  } cases[] = {
      {"header sum", bad_sum, "Header sum error"},
      {"method", unknown, "method (55)"},
      {"size", huge, "too many for a logo"},
      {"cut short", cut, "Can't read"},
      {"no logo", member_file({'O', 'R', 'B', 'M'}), "no logo bitmap"},
  };
  for (const auto& c : cases) {
    // A member without a picture is an ordinary result: bmp stays empty and error holds the
    // reason, of which only a fragment is compared.
    const LogoPicture picture = logo_picture(c.member);
    EXPECT_TRUE(picture.bmp.empty()) << c.what;
    EXPECT_NE(picture.error.find(c.reason), std::string::npos) << c.what << ": " << picture.error;
  }
}

}  // namespace
}  // namespace tolvan::report
