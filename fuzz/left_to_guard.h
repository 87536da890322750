#pragma once
// The images on which the write guard may refuse a change that a command or a planned edit
// made, without that being a finding. On every other image a change that succeeded must
// pass the guard: a change that damages an image (a member cut or overwritten, a sum that
// no longer holds, a layout that reads differently) is a finding even though the guard
// keeps it off the disk. Left to the guard (a refusal undoes the change, as in the tool):
// - images with faults of their own: faults are matched by the bytes they are about, and a
//   member claiming the rest of the image changes with any write;
// - images whose free space (after the chain, up to the area end) is not all erased flash:
//   an add trusts the header window it meets, and a later walk finds the rest;
// - layouts whose checksum finish writes into the compressed area (the area sum bytes, the
//   IMD area or the image sum word lying there: the finish overwrites what a command put
//   there), or whose image sum word or IMD area lies in the bytes the area sum covers (the
//   finish's last step undoes its first). Such layouts may be real, so they are not refused
//   when the image is read; the guard refuses a change whose result they spoil;
// - layouts with a hazard (image::layout_hazards: a region that commands write covers bytes
//   the layout is read from): the guard refuses the write that would change those bytes.

#include <algorithm>
#include <cstdint>

#include "common/bytes.h"
#include "image/chain.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "image/layout_hazards.h"
#include "inspect/check.h"

namespace tolvan::fuzz {

// True when the bytes from the end of the chain up to the area end are all 0xFF.
inline bool free_space_erased(ByteView bytes, const image::ImageLayout& l) {
  std::uint64_t p = l.chain_start;
  while (p < bytes.size()) {
    const image::ChainEntry e = image::chain_entry_at(bytes, static_cast<std::uint32_t>(p));
    if (!e.is_member()) {
      if (e.kind != image::ChainStop::erased) return false;
      const std::uint64_t end = std::min<std::uint64_t>(l.area_end, bytes.size());
      return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(p, end)),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end),
                         [](std::uint8_t b) { return b == 0xFF; });
    }
    p = e.next();
  }
  return true;
}

// True for the layouts whose checksum finish spoils what a change wrote (see the top).
inline bool finish_spoils(const image::ImageLayout& l) {
  struct Span {
    std::uint64_t from, to;  // [from, to)
    bool meets(const Span& o) const { return from < o.to && o.from < to; }
  };
  const Span chain{l.chain_start, std::uint64_t{l.area_end} + image::kAreaEndSlack - 1};
  const std::uint64_t sums = std::uint64_t{l.checksum_page} + image::kChecksumPageSize - 2;
  const Span summed{l.first_member, sums - 1};  // what the area sum byte covers
  const std::uint64_t image_sum = std::uint64_t{l.image_size} - image::kImageSumFromEnd;
  const Span last_step = l.imd_check ? Span{l.imd_area, l.imd_area + image::kImdAreaSize}
                                     : Span{image_sum, image_sum + 2};
  return Span{sums, sums + 2}.meets(chain) || last_step.meets(chain) || last_step.meets(summed);
}

// True for an image on which the guard may refuse a change (see the top of this file).
inline bool left_to_guard(ByteView bytes, const image::ImageLayout& layout) {
  return finish_spoils(layout) || !image::layout_hazards(bytes, layout).empty() ||
         !free_space_erased(bytes, layout) || !inspect::check_image(bytes).empty();
}

}  // namespace tolvan::fuzz
