#include "components/new_member.h"

#include <algorithm>

#include "lzh/member_header.h"

namespace tolvan::components {
namespace {

using namespace lzh::member_field;

constexpr std::size_t kMaxHeaderSize = 255;  // H is one byte

std::size_t header_length(lzh::ByteView source) {
  return std::size_t{lzh::get_u8(source, 0)} + 2;
}

lzh::Bytes header_of(lzh::ByteView source) {
  const lzh::ByteView h = lzh::slice(source, 0, header_length(source));
  return {h.begin(), h.end()};
}

// Plain length: a "-lh0-" member without the byte after it, any other with it.
std::uint64_t plain_length(lzh::ByteView source) {
  const std::uint64_t h = lzh::get_u8(source, 0);
  if (lzh::get_u8(source, kMethodDigit) == '0') return h + 2 + lzh::get_u32(source, kOriginalSize);
  return h + 3 + lzh::get_u32(source, kCompressedSize);
}

}  // namespace

bool holds_member_header(lzh::ByteView source) {
  return lzh::has_member_method(source) && source.size() >= std::max(header_length(source), kName);
}

NewMember plain_member(lzh::ByteView source) {
  NewMember m;
  m.length = plain_length(source);
  return m;
}

NewMember relabelled_member(lzh::ByteView source, std::uint16_t segment,
                            std::optional<std::uint16_t> isa_address) {
  NewMember m;
  m.header = header_of(source);
  lzh::put_u16(m.header, kLoadSegment, segment);
  lzh::update_header_sum(m.header);
  if (isa_address) lzh::put_u16(m.header, kLoadOffset, *isa_address);
  m.data_from = m.header.size();
  m.length = plain_length(source);
  return m;
}

NewMember stored_member_at(lzh::ByteView source, std::uint64_t p) {
  NewMember m;
  const std::size_t l = header_length(source);
  const std::size_t x = static_cast<std::size_t>((p + l) % kStoredDataAlignment);
  const std::size_t pad = x == 0 ? 0 : kStoredDataAlignment - x;
  const std::uint32_t compressed = lzh::get_u32(source, kCompressedSize);
  m.data_from = l;
  m.length = l + pad + std::uint64_t{compressed} + pad;
  if (l - 2 + pad > kMaxHeaderSize) {
    m.padding_does_not_fit = true;
    return m;
  }
  m.header = header_of(source);
  if (pad == 0) return m;

  const std::size_t n = lzh::get_u8(source, kNameLength);
  m.header.resize(l + pad, 0xFF);
  lzh::put_u32(m.header, kCompressedSize, static_cast<std::uint32_t>(compressed + pad));
  lzh::put_u8(m.header, kName + n, 0);
  lzh::put_u8(m.header, kNameLength, static_cast<std::uint8_t>(n + pad));
  lzh::put_u8(m.header, 0, static_cast<std::uint8_t>(l - 2 + pad));
  lzh::update_header_sum(m.header);
  return m;
}

void copy_new_member(std::span<std::uint8_t> out, lzh::ByteView source, const NewMember& member) {
  const std::size_t head = std::min(member.header.size(), out.size());
  std::copy_n(member.header.begin(), head, out.begin());
  const std::span<std::uint8_t> rest = out.subspan(head);
  const lzh::ByteView data = lzh::slice(source, member.data_from, rest.size());
  std::fill(std::copy(data.begin(), data.end(), rest.begin()), rest.end(), 0xFF);
}

}  // namespace tolvan::components
