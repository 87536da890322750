#pragma once
// The footer strip stamped over the bottom rows of 256-colour boot logos: a 640 x 16 picture
// whose pixels are palette index 0 (background) or 1 (drawing).

#include <cstddef>

#include "common/bytes.h"

namespace tolvan::formats {

inline constexpr std::size_t kFooterStripWidth = 640;
inline constexpr std::size_t kFooterStripRows = 16;
inline constexpr std::size_t kFooterStripBytes = kFooterStripWidth * kFooterStripRows;

// The strip as it is held: (value, count 1..255) byte pairs, each standing for `count`
// pixels of `value`, the top row first and rows of 640 pixels one after the other.
ByteView footer_strip_pairs();

// The strip expanded to one byte per pixel: 10,240 bytes, the top row first.
Bytes expand_footer_strip();

}  // namespace tolvan::formats
