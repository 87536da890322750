#include "lzh/crc16.h"

namespace tolvan::lzh {

const std::array<std::uint16_t, 256>& crc16_table() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1U) ? (r >> 1) ^ 0xA001U : r >> 1;
      t[i] = static_cast<std::uint16_t>(r);
    }
    return t;
  }();
  return table;
}

}  // namespace tolvan::lzh
