/*
 * Measures how many bytes a member overshoots each of three limits, 0 meaning the limit is kept.
 */
#include "image/fit_rule.h"

#include <algorithm>

#include "image/image_layout.h"

namespace tolvan::image {

std::uint64_t Fit::bytes_too_long() const {
  // The largest, not the sum: moving the member down reduces all three together.
  return std::max({past_walk_bound, past_area_room, past_image_end});
}

std::uint64_t written_length(std::uint64_t span, char method_digit) {
  // A zero span stays 0 instead of wrapping.
  return method_digit == '0' && span > 0 ? span - 1 : span;
}

Fit member_fit(const ImageLayout& layout, std::uint64_t start, std::uint64_t written_end) {
  const auto past = [](std::uint64_t value, std::uint64_t last) {
    return value > last ? value - last : 0;
  };
  Fit fit;
  // A start at the bound is one byte too far.
  const std::uint64_t bound = walk_bound(layout);
  fit.past_walk_bound = start >= bound ? start - bound + 1 : 0;
  // Added in 64 bits, so an area end near 4 GB cannot wrap.
  fit.past_area_room = past(written_end, std::uint64_t{layout.area_end} + kAreaEndSlack - 1);
  fit.past_image_end = past(written_end, layout.image_size);
  return fit;
}

}  // namespace tolvan::image
