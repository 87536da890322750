#pragma once
// Where a member may lie in the compressed area: the one rule by which an add places a new
// member at the end of the chain and a repack places a whole chain.
//
// A member fits when it starts below walk_bound (area end - 64: the walks stop there) and
// what is written of it ends less than kAreaEndSlack bytes past the area end, and within
// the image. What is written of a member is its span (H + 3 + compressed size: the member
// and the end mark after it), except for a "-lh0-" member, which is written without that
// last byte (H + 2 + original size): the byte after it stays erased flash. So a stored
// member's span may reach 64 bytes past the area end, a compressed one's 63.

#include <cstdint>

namespace tolvan::image {

struct ImageLayout;  // image_layout.h, which includes this header for the constant

// What is written of a member ends before area end + kAreaEndSlack.
inline constexpr std::uint32_t kAreaEndSlack = 64;

struct Fit {
  std::uint64_t past_walk_bound = 0;  // the start lies this many bytes too far (0: it is below)
  std::uint64_t past_area_room = 0;   // bytes written past area end + 63
  std::uint64_t past_image_end = 0;   // bytes written past the image end

  bool fits() const { return past_walk_bound == 0 && past_area_room == 0 && past_image_end == 0; }
  // How many bytes the chain before the member's end must lose for the member to fit.
  std::uint64_t bytes_too_long() const;
};

// What is written of a member whose span is `span`: all of it, or for a "-lh0-" member
// (method digit '0') all but its last byte.
std::uint64_t written_length(std::uint64_t span, char method_digit);

// The fit of a member that starts at `start` and whose written bytes end (exclusive) at
// `written_end`, in the image of `layout`.
Fit member_fit(const ImageLayout& layout, std::uint64_t start, std::uint64_t written_end);

}  // namespace tolvan::image
