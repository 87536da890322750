#pragma once
// Small Windows bitmaps for tests.

#include <cstdint>

#include "common/bytes.h"

namespace tolvan::testing {

// A 4-bit BMP of 8 x 2 pixels with a 16-entry grey palette (or `bits` per pixel).
inline tolvan::Bytes tiny_bmp(std::uint16_t bits = 4) {
  tolvan::Bytes b(54 + 64 + 8, 0);
  b[0] = 'B';
  b[1] = 'M';
  tolvan::put_u32(b, 2, static_cast<std::uint32_t>(b.size()));
  tolvan::put_u32(b, 10, 54 + 64);
  tolvan::put_u32(b, 14, 40);
  tolvan::put_u32(b, 18, 8);
  tolvan::put_u32(b, 22, 2);
  tolvan::put_u16(b, 26, 1);
  tolvan::put_u16(b, 28, bits);
  for (std::uint8_t i = 0; i < 16; ++i) {
    const auto g = static_cast<std::uint8_t>(i * 17);
    b[54 + 4u * i] = g;
    b[55 + 4u * i] = g;
    b[56 + 4u * i] = g;
  }
  for (std::size_t i = 0; i < 8; ++i) b[118 + i] = static_cast<std::uint8_t>(0x12 * (i + 1));
  return b;
}

}  // namespace tolvan::testing
