#include "image/fit_rule.h"

#include <gtest/gtest.h>

#include "image/image_layout.h"

namespace tolvan::image {
namespace {

// The edges of the rule, in one table: a member whose span ends `span_past` bytes past the
// area end (negative: before it), stored ("-lh0-") or compressed ("-lh5-"); and a start at
// the walk bound, and an end at the image end.
TEST(FitRule, EdgesOfTheAreaEndTheWalkBoundAndTheImageEnd) {
  ImageLayout layout;
  layout.area_end = 0x3C000;
  layout.image_size = 0x3C080;
  const std::uint64_t bound = walk_bound(layout);
  const std::uint64_t start = layout.chain_start = 0x10000;
  const struct Case {
    const char* what;
    char method_digit;
    std::uint64_t start;
    std::uint64_t span_end;
    std::uint64_t too_long;
  } cases[] = {
      {"compressed, span 63 past", '5', start, layout.area_end + 63, 0},
      {"compressed, span 64 past", '5', start, layout.area_end + 64, 1},
      // A stored member is written without its last byte: its span may reach one further.
      {"stored, written 63 past", '0', start, layout.area_end + 64, 0},
      {"stored, written 64 past", '0', start, layout.area_end + 65, 1},
      {"well inside the area", '5', start, layout.area_end - 1000, 0},
      {"starts just below the walk bound", '5', bound - 1, bound + 40, 0},
      {"starts at the walk bound", '5', bound, bound + 40, 1},
      {"starts past the walk bound", '0', bound + 9, bound + 40, 10},
  };
  for (const Case& c : cases) {
    const std::uint64_t written = written_length(c.span_end - c.start, c.method_digit);
    const Fit fit = member_fit(layout, c.start, c.start + written);
    EXPECT_EQ(fit.bytes_too_long(), c.too_long) << c.what;
    EXPECT_EQ(fit.fits(), c.too_long == 0) << c.what;
  }

  // An area whose add room runs past the image end: what is written must end within it.
  layout.area_end = layout.image_size - 10;
  EXPECT_TRUE(member_fit(layout, start, layout.image_size).fits());
  const Fit past = member_fit(layout, start, layout.image_size + 2);
  EXPECT_EQ(past.past_image_end, 2u);
  EXPECT_EQ(past.past_area_room, 0u);
  EXPECT_EQ(past.bytes_too_long(), 2u);
}

}  // namespace
}  // namespace tolvan::image
