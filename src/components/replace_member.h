#pragma once
// One chain member given new content, the way an add of that content would place it: the
// content is encoded under the member's own stored name, load address and method (a fresh
// encoder, as the first add of a run has), the old member is taken out of the chain (the
// members after it move down), and the new one goes to the end of the chain when the
// compressed area has room for it. The member's bytes are those an add of the same content
// to the same slot writes: an ISA ROM keeps its address outside the header sum, a stored
// member whose data lay on a 16-byte boundary is stored and aligned again ("/NoCompress").
// The checksums are not finished here.

#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "common/result.h"
#include "image/image_layout.h"

namespace tolvan::components {

struct ReplacedMember {
  std::uint32_t offset = 0;  // where the new member lies
  std::uint64_t length = 0;  // bytes written there
};

// Replaces the member at `member_offset` in `image`. On failure the image may be partly
// changed: the caller works on a copy.
Result<ReplacedMember> replace_member_content(std::span<std::uint8_t> image,
                                              const image::ImageLayout& layout,
                                              std::uint32_t member_offset, ByteView content);

}  // namespace tolvan::components
