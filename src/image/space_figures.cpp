/*
 * Adds up the space the listed members take in one walk of the chain, and formats sizes the way
 * the listing prints them.
 */
#include "image/space_figures.h"

#include "image/chain.h"
#include "platform/format.h"

namespace tolvan::image {

SpaceFigures space_figures(ByteView image, const ImageLayout& layout) {
  SpaceFigures f;
  f.system_bios_space = layout.system_bios_space;
  f.used = f.system_bios_space;
  for (const image::ChainEntry& member :
       image::chain_members(image, layout.chain_start, image::walk_bound(layout))) {
    f.used += static_cast<std::uint32_t>(member.span);  // a member lies in the image
  }
  f.space = layout.chain_start != 0 ? layout.area_end - layout.first_member
                                    : f.system_bios_space + layout.area_end;
  // Unsigned on purpose: a space of 0x1000 with 0x1800 used gives 0xFFFFF800, which size_text
  // prints as "FFFFF800h(-2.00K)".
  f.remain = f.space - f.used;
  return f;
}

std::string size_text(std::uint32_t v) {
  return platform::format("%01X%04Xh(%.2fK)", v >> 16, v & 0xFFFFu,
                          static_cast<std::int32_t>(v) / 1024.0);
}

}  // namespace tolvan::image
