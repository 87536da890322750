#pragma once
// Little-endian fields in byte spans. Reads past the end give 0, writes past it do nothing,
// so a field cut by the end of an image or a file can never be read or written outside it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvan {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline std::uint8_t get_u8(ByteView b, std::size_t at) {
  return at < b.size() ? b[at] : 0;
}

inline std::uint16_t get_u16(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(get_u8(b, at) | (get_u8(b, at + 1) << 8));
}

inline std::uint32_t get_u32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(get_u16(b, at)) |
         (static_cast<std::uint32_t>(get_u16(b, at + 2)) << 16);
}

inline void put_u8(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) {
  if (at < b.size()) b[at] = v;
}

inline void put_u16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  put_u8(b, at, static_cast<std::uint8_t>(v));
  put_u8(b, at + 1, static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, static_cast<std::uint16_t>(v));
  put_u16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// The bytes [at, at + count) that lie inside `b` (possibly fewer, possibly none).
inline ByteView slice(ByteView b, std::size_t at, std::size_t count) {
  if (at >= b.size()) return {};
  return b.subspan(at, std::min(count, b.size() - at));
}

}  // namespace tolvan
