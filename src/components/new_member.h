#pragma once
// The bytes an add writes at the end of the chain, formed from the member source (a file
// holding the new member at offset 0, as "bios.rom" holds it after encoding).
//
// Three forms:
//   plain       the source's member as it is: H + 3 + compressed size bytes (the member
//               and the end mark after it), or H + 2 + original size for a "-lh0-" member;
//   relabelled  the same length, with the option-ROM slot's segment in the header (and an
//               ISA address in the load offset word);
//   stored      a "-lh0-" member whose header is padded so that its data starts on a
//               16-byte boundary of the image.
// Bytes requested past the end of the source are written as 0xFF.

#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"

namespace tolvan::components {

inline constexpr std::size_t kStoredDataAlignment = 16;

struct NewMember {
  Bytes header;               // the header as it goes into the image (empty: the source's own)
  std::size_t data_from = 0;  // source offset of the bytes that follow `header`
  std::uint64_t length = 0;   // bytes written in all, header included
  // Stored form only: the header (at most 255 bytes after the sum byte) cannot take the
  // padding; `header` is then empty and nothing may be written.
  bool padding_does_not_fit = false;
};

// True when `source` starts with a whole member header ("-lh" method, H + 2 bytes, at least
// up to the name length byte).
bool holds_member_header(ByteView source);

// The source's member unchanged.
NewMember plain_member(ByteView source);

// The source's member with `segment` in the load segment word and the header sum
// recomputed over the header as the source has it; then `isa_address`, when given, goes
// into the load offset word (outside the sum: readers zero that word before checking).
NewMember relabelled_member(ByteView source, std::uint16_t segment,
                            std::optional<std::uint16_t> isa_address);

// The stored member placed at image offset `p`: pad = bytes from p + H + 2 up to the next
// 16-byte boundary; with pad > 0 the compressed size, name length and header size grow by
// pad, the byte after the stored name becomes 0, the pad bytes after the old header 0xFF,
// and the header sum is recomputed. The data (compressed size bytes, from source offset
// H + 2) follows the new header.
NewMember stored_member_at(ByteView source, std::uint64_t p);

// Writes the member into `out`, which holds `member.length` bytes.
void copy_new_member(std::span<std::uint8_t> out, ByteView source, const NewMember& member);

}  // namespace tolvan::components
