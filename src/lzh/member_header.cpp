/*
 * Converts a member's header between its stored bytes and the header structs. The reader copies
 * the H summed bytes into a buffer of their own and checks the sum before it takes a field, so
 * positions there are two lower than in the member. The writer fills the fields in at member
 * offsets and computes the sum last, over the finished bytes.
 */
#include "lzh/member_header.h"

#include "common/fatal.h"

namespace tolvan::lzh {

// Without a colon the segment stays 0 and the value is the offset: "12345" gives 0000:2345,
// because the cast after each shift drops the top digit.
LoadAddress parse_load_address(std::string_view text) {
  std::uint16_t segment = 0;
  std::uint16_t value = 0;
  for (char ch : text) {
    if (ch == '\0') break;
    if (ch == ':') {
      segment = value;
      value = 0;
      continue;
    }
    unsigned digit = 0;
    if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
    if (ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
    value = static_cast<std::uint16_t>((static_cast<unsigned>(value) << 4) + digit);
  }
  return {segment, value};
}

std::uint8_t header_sum_of(ByteView header_proper) {
  unsigned sum = 0;
  for (std::uint8_t b : header_proper) sum += b;
  return static_cast<std::uint8_t>(sum);
}

bool has_member_method(ByteView member) {
  return get_u8(member, 2) == '-' && get_u8(member, 3) == 'l' && get_u8(member, 4) == 'h';
}

std::uint64_t member_span(ByteView member) {
  // The 3 stands for the size byte, the sum byte and the byte after the data; the 64-bit sum
  // cannot wrap for a compressed size near 2^32.
  return std::uint64_t{get_u8(member, 0)} + 3 + get_u32(member, 7);
}

std::optional<MemberHeader> read_member_header(ByteView member) {
  MemberHeader h;
  h.header_size = get_u8(member, 0);
  if (h.header_size == 0) return std::nullopt;
  h.header_sum = get_u8(member, 1);

  Bytes proper(h.header_size);
  for (std::size_t i = 0; i < proper.size(); ++i) proper[i] = get_u8(member, 2 + i);
  if (header_sum_of(proper) != h.header_sum) fatal("Header sum error");

  const std::size_t size = h.header_size;
  h.method.assign(reinterpret_cast<const char*>(proper.data()), std::min<std::size_t>(5, size));
  h.compressed_size = get_u32(proper, 5);
  h.original_size = get_u32(proper, 9);
  h.load_offset = get_u16(proper, 13);
  h.load_segment = get_u16(proper, 15);
  h.name_length = get_u8(proper, 19);
  const ByteView name = slice(proper, 20, h.name_length);
  h.name.assign(name.begin(), name.end());
  // Below five bytes these subtractions would wrap, so the trailer fields stay 0 and crc_usable()
  // is false. With H = 33 the CRC is at position 28.
  if (size >= 5) {
    h.crc = get_u16(proper, size - 5);
    h.os_id = get_u8(proper, size - 3);
    h.extended_size = get_u16(proper, size - 2);
  }
  return h;
}

void update_header_sum(std::span<std::uint8_t> member) {
  if (member.size() < 2) return;
  // Byte 0 must already hold H, since it sets how far the sum runs.
  const ByteView proper = slice(member, 2, member[0]);
  member[1] = header_sum_of(proper);
}

Bytes write_member_header(const NewMemberHeader& header) {
  const std::size_t n = header.name.size();
  const std::size_t h = n + 25;
  Bytes out(h + 2, 0);
  out[0] = static_cast<std::uint8_t>(h);
  const char method[5] = {'-', 'l', 'h', header.method_digit, '-'};
  for (std::size_t i = 0; i < 5; ++i) out[2 + i] = static_cast<std::uint8_t>(method[i]);
  put_u32(out, 7, header.compressed_size);
  put_u32(out, 11, header.original_size);
  put_u16(out, 15, header.load_address.offset);
  put_u16(out, 17, header.load_address.segment);
  out[19] = 0x20;
  out[20] = 0x01;
  out[21] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) out[22 + i] = static_cast<std::uint8_t>(header.name[i]);
  put_u16(out, 22 + n, header.crc);
  out[24 + n] = 0x20;
  put_u16(out, 25 + n, 0);
  update_header_sum(out);
  return out;
}

}  // namespace tolvan::lzh
