#include "lzh/crc16.h"

namespace tolvan::lzh {

namespace {

using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

const Tables& slicing_tables() {
  static const Tables tables = [] {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1U) ? (r >> 1) ^ 0xA001U : r >> 1;
      t[0][i] = static_cast<std::uint16_t>(r);
    }
    for (unsigned k = 1; k < 8; ++k) {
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
  std::uint64_t v = 0;
  for (unsigned i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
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
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint64_t v = load_le64(p) ^ c;
    c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
        t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
  }
  for (; n != 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return static_cast<std::uint16_t>(c);
}

}  // namespace tolvan::lzh
