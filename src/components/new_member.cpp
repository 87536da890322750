/*
 * Describes a new chain member as a replacement header, a source offset and a total length, which
 * copy_new_member then turns into bytes. An empty header means that the source's own bytes are
 * copied from offset 0. The describing functions take their sizes straight from header fields, so
 * the source must hold a whole header, which holds_member_header tests.
 */
#include "components/new_member.h"

#include <algorithm>

#include "lzh/member_header.h"

namespace tolvan::components {
namespace {

using namespace lzh::member_field;

constexpr std::size_t kMaxHeaderSize = 255;  // H is one byte

std::size_t header_length(ByteView source) {
  return std::size_t{get_u8(source, 0)} + 2;
}

Bytes header_of(ByteView source) {
  const ByteView h = slice(source, 0, header_length(source));
  return {h.begin(), h.end()};
}

// Plain length: a "-lh0-" member without the byte after it, any other with it.
std::uint64_t plain_length(ByteView source) {
  const std::uint64_t h = get_u8(source, 0);
  if (get_u8(source, kMethodDigit) == '0') return h + 2 + get_u32(source, kOriginalSize);
  return h + 3 + get_u32(source, kCompressedSize);
}

}  // namespace

bool holds_member_header(ByteView source) {
  return lzh::has_member_method(source) && source.size() >= std::max(header_length(source), kName);
}

NewMember plain_member(ByteView source) {
  NewMember m;
  m.length = plain_length(source);
  return m;
}

NewMember relabelled_member(ByteView source, std::uint16_t segment,
                            std::optional<std::uint16_t> isa_address) {
  NewMember m;
  m.header = header_of(source);
  put_u16(m.header, kLoadSegment, segment);
  lzh::update_header_sum(m.header);
  // Comes after the sum on purpose: the sum covers the load offset as the source has it.
  if (isa_address) put_u16(m.header, kLoadOffset, *isa_address);
  m.data_from = m.header.size();
  m.length = plain_length(source);
  return m;
}

NewMember stored_member_at(ByteView source, std::uint64_t p) {
  NewMember m;
  const std::size_t l = header_length(source);
  // With p = 0x1005 and a header of 0x20 bytes the data would start at 0x1025, so x is 5 and 11
  // bytes of padding move it to 0x1030.
  const std::size_t x = static_cast<std::size_t>((p + l) % kStoredDataAlignment);
  const std::size_t pad = x == 0 ? 0 : kStoredDataAlignment - x;
  const std::uint32_t compressed = get_u32(source, kCompressedSize);
  m.data_from = l;
  // The padding counts twice: once in the longer header and once in the compressed size, which
  // grows by the same amount.
  m.length = l + pad + std::uint64_t{compressed} + pad;
  if (l - 2 + pad > kMaxHeaderSize) {
    m.padding_does_not_fit = true;
    return m;
  }
  m.header = header_of(source);
  if (pad == 0) return m;

  const std::size_t n = get_u8(source, kNameLength);
  m.header.resize(l + pad, 0xFF);
  put_u32(m.header, kCompressedSize, static_cast<std::uint32_t>(compressed + pad));
  put_u8(m.header, kName + n, 0);
  put_u8(m.header, kNameLength, static_cast<std::uint8_t>(n + pad));
  put_u8(m.header, 0, static_cast<std::uint8_t>(l - 2 + pad));
  // Last, because the sum covers the fields changed above.
  lzh::update_header_sum(m.header);
  return m;
}

void copy_new_member(std::span<std::uint8_t> out, ByteView source, const NewMember& member) {
  const std::size_t head = std::min(member.header.size(), out.size());
  std::copy_n(member.header.begin(), head, out.begin());
  const std::span<std::uint8_t> rest = out.subspan(head);
  const ByteView data = slice(source, member.data_from, rest.size());
  std::fill(std::copy(data.begin(), data.end(), rest.begin()), rest.end(), 0xFF);
}

}  // namespace tolvan::components
