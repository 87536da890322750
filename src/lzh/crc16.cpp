#include "lzh/crc16.h"

#include <bit>
#include <cstring>

namespace tolvan::lzh {

namespace {

constexpr unsigned kSlices = 16;
using Tables = std::array<std::array<std::uint16_t, 256>, kSlices>;

const Tables& slicing_tables() {
  static const Tables tables = [] {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1U) ? (r >> 1) ^ 0xA001U : r >> 1;
      t[0][i] = static_cast<std::uint16_t>(r);
    }
    for (unsigned k = 1; k < kSlices; ++k) {
      for (unsigned i = 0; i < 256; ++i) {
        const unsigned prev = t[k - 1][i];
        t[k][i] = static_cast<std::uint16_t>(t[0][prev & 0xFF] ^ (prev >> 8));
      }
    }
    return t;
  }();
  return tables;
}

std::uint64_t load_le64(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);  // one load
    return v;
  } else {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
  }
}

}  // namespace

const std::array<std::uint16_t, 256>& crc16_table() {
  return slicing_tables()[0];
}

std::uint16_t crc16_update(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  const Tables& t = slicing_tables();
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  unsigned c = crc;
  for (; n >= 16; n -= 16, p += 16) {
    const std::uint64_t v = load_le64(p) ^ c;
    const std::uint64_t w = load_le64(p + 8);
    c = t[15][v & 0xFF] ^ t[14][(v >> 8) & 0xFF] ^ t[13][(v >> 16) & 0xFF] ^
        t[12][(v >> 24) & 0xFF] ^ t[11][(v >> 32) & 0xFF] ^ t[10][(v >> 40) & 0xFF] ^
        t[9][(v >> 48) & 0xFF] ^ t[8][v >> 56] ^ t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^
        t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^ t[3][(w >> 32) & 0xFF] ^
        t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
  }
  for (; n != 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return static_cast<std::uint16_t>(c);
}

}  // namespace tolvan::lzh
