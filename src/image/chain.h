#pragma once
// The chain of members in the compressed area and its compaction.
//
// A position p in the chain is classified by chain_entry_at, which every walk (listing, add,
// release and extract, micro-code capture) uses with its own order of steps and its own
// bound:
//   truncated   fewer than 11 bytes (header size, method, compressed size) remain at p, or
//               p holds a "-lh" member whose header (H + 2 bytes, at least 22 so that the
//               name length can be read) or data (compressed size bytes) passes the image
//               end; sizes are added in 64 bits, so no 32-bit wrap can send a walk back;
//   erased      the compressed size field reads 0xFFFFFFFF: free space begins at p;
//   not_member  the three bytes at offset 2 are not "-lh" (case-sensitive);
//   member      a whole member lies at p; the next position is p + span.
// A member's span is H + 3 + compressed size (at least 3), so every walk moves forward and
// ends at the image end at the latest.

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "image/image_layout.h"
#include "lzh/member_header.h"

namespace tolvan::image {

using lzh::member_span;  // H + 3 + compressed size of a header window (64-bit)

enum class ChainStop : std::uint8_t { member, erased, not_member, truncated };

// The stored name of a member header: the name-length byte at 21 gives the field at 22,
// and the name ends at the field's first 0 byte (a stored-mode member pads its header with
// a 0 byte and filler after the name). Never read past the header given.
std::string stored_name_of(ByteView header);

struct ChainEntry {
  ChainStop kind = ChainStop::truncated;
  std::uint32_t offset = 0;
  std::uint64_t span = 0;  // member span; 0 unless kind is member
  ByteView window;         // the up to 64 bytes at offset (fewer at the image end)
  ByteView header;         // member only: the whole header (H + 2 bytes, may exceed 64)

  bool is_member() const { return kind == ChainStop::member; }
  std::uint64_t next() const { return std::uint64_t{offset} + span; }
  std::uint32_t compressed_size() const {
    return get_u32(window, lzh::member_field::kCompressedSize);
  }
  std::uint32_t original_size() const { return get_u32(window, lzh::member_field::kOriginalSize); }
  std::uint16_t load_offset() const { return get_u16(window, lzh::member_field::kLoadOffset); }
  std::uint16_t load_segment() const { return get_u16(window, lzh::member_field::kLoadSegment); }
  char method_digit() const {
    return static_cast<char>(get_u8(window, lzh::member_field::kMethodDigit));
  }
  // The stored name (see stored_name_of), read from the whole header, not cut at the
  // 64-byte window.
  std::string stored_name() const { return stored_name_of(header); }
};

// Classifies position p (see above). The views point into `image`.
ChainEntry chain_entry_at(ByteView image, std::uint32_t p);

// True when a header window shows erased flash or holds no member (a window too short to
// show the compressed size counts as the end too).
bool chain_end_at(ByteView window);

// The members from `start` on, in chain order, up to the first position that is not a
// member; a member whose next position is at or above `bound` is the last one taken.
// For the listing's rule pass walk_bound(layout); for an unbounded walk the image size.
std::vector<ChainEntry> chain_members(ByteView image, std::uint32_t start, std::uint64_t bound);

struct Compaction {
  bool done = false;
  std::uint64_t chain_end = 0;        // done: the new end of the chain (where the fill starts)
  std::uint32_t blocking_member = 0;  // not done: the member that could not be moved
};

// Takes the member at `pos` with span `span` out of the chain: the members after it (up to
// erased flash or the area end) move down by `span`, and the bytes from the new end of the
// chain up to the area end become 0xFF. A member crossing the area end is moved whole when
// its span ends at most kAreaEndSlack bytes past the area end, as far as an add may place a
// member; one that reaches further was never placed by an add and moving it would carry
// the bytes after the area (boot block, BBSS record) along: then nothing is changed and the
// result is not done. The move stops at bytes that are no whole member (no "-lh" method, or
// a header or data cut by the image end): they stay where they are and only the `span`
// bytes freed before them become 0xFF, so nothing is shifted by a size field read from
// bytes that are no member. Arithmetic is 64-bit, nothing is read or written outside the
// image.
Compaction remove_member(std::span<std::uint8_t> image, std::uint32_t pos, std::uint64_t span,
                         std::uint32_t area_end);

}  // namespace tolvan::image
