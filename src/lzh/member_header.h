#pragma once
// The member format: an LHA level-1 style header followed by the component's data.
//
//   0  header size H (bytes after the sum byte)   1  header sum (8-bit sum of those H bytes)
//   2  method "-lh5-" / "-lh0-"                   7  compressed size   11  original size
//  15  load offset word   17  load segment word  19  attribute 0x20   20  level 0x01
//  21  name length n      22  stored name        22+n CRC-16   24+n OS id 0x20
//  25+n extended-header size 0                   27+n data (compressed size bytes)
//
// The CRC is found by the header size (header-proper position H-5), not by the name length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tolvan::lzh {

constexpr std::size_t kHeaderWindow = 64;

// Offsets of the member fields, counted from the member's first byte.
namespace member_field {
constexpr std::size_t kHeaderSize = 0;
constexpr std::size_t kHeaderSum = 1;
constexpr std::size_t kMethod = 2;  // five bytes; the method digit is at 5
constexpr std::size_t kMethodDigit = 5;
constexpr std::size_t kCompressedSize = 7;
constexpr std::size_t kOriginalSize = 11;
constexpr std::size_t kLoadOffset = 15;
constexpr std::size_t kLoadSegment = 17;
constexpr std::size_t kNameLength = 21;
constexpr std::size_t kName = 22;
}  // namespace member_field

struct LoadAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// Segment and offset from a text such as "4000:0": hexadecimal digits (other characters
// count as 0), the value before the last colon is the segment, 16-bit (only the last four
// digits of each part count).
LoadAddress parse_load_address(std::string_view text);

// 8-bit sum of the header proper (the H bytes after the sum byte).
std::uint8_t header_sum_of(ByteView header_proper);

struct MemberHeader {
  std::uint8_t header_size = 0;  // H
  std::uint8_t header_sum = 0;   // as stored
  std::string method;            // the five bytes at offset 2
  std::uint32_t compressed_size = 0;
  std::uint32_t original_size = 0;
  std::uint16_t load_offset = 0;
  std::uint16_t load_segment = 0;
  std::uint8_t name_length = 0;
  std::string name;  // the stored name, whole
  std::uint16_t crc = 0;
  std::uint8_t os_id = 0;
  std::uint16_t extended_size = 0;

  std::size_t data_offset() const { return std::size_t{header_size} + 2; }
  // Header, data and the one byte that follows every member in the chain.
  std::uint64_t span() const { return std::uint64_t{header_size} + 3 + compressed_size; }
  // '0', '4', '5' ... : the method digit.
  char method_digit() const { return method.size() > 3 ? method[3] : '\0'; }
  // Only a header ending in the trailer the encoder writes carries a usable CRC; the
  // padding of stored-mode members moves those bytes.
  bool crc_usable() const { return os_id == 0x20 && extended_size == 0; }
};

// True when the three bytes at offset 2 are "-lh" (case-sensitive).
bool has_member_method(ByteView member);

// Span H + 3 + compressed size of the member whose header starts `member`.
std::uint64_t member_span(ByteView member);

// Reads the header at the start of `member`. Nothing when its first byte is 0 (no member).
// Bytes missing at the end read as 0. A header sum that does not match is fatal:
// "Header sum error".
std::optional<MemberHeader> read_member_header(ByteView member);

// Recomputes the sum byte of the header at the start of `member` after a field changed.
void update_header_sum(std::span<std::uint8_t> member);

struct NewMemberHeader {
  char method_digit = '5';
  std::uint32_t compressed_size = 0;
  std::uint32_t original_size = 0;
  LoadAddress load_address;
  std::string name;  // at most 230 bytes
  std::uint16_t crc = 0;
};

constexpr std::size_t kMaxStoredName = 230;

// The H + 2 header bytes that the encoder writes (H = n + 25).
Bytes write_member_header(const NewMemberHeader& header);

}  // namespace tolvan::lzh
