#pragma once
// Our colour quantiser: median cut refined by k-means, with some palette entries held at
// fixed colours (the entries the BIOS keeps for itself). Integer arithmetic only, so the
// same picture gives the same palette on every platform and compiler.
//
// Colours are compared in weighted RGB (red 3, green 4, blue 2 on the squared differences),
// which follows the eye's weight of the three channels closely enough for 16 or 256
// colours and keeps every centroid a plain mean.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/picture.h"

namespace tolvan::formats {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Squared weighted distance of two colours.
inline std::uint32_t colour_distance(int r1, int g1, int b1, Rgb c) {
  const int dr = r1 - c.r, dg = g1 - c.g, db = b1 - c.b;
  return static_cast<std::uint32_t>(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

// The 8-bit value the display shows for a 6-bit palette value, and the 6-bit value nearest
// an 8-bit one.
inline std::uint8_t expand6(unsigned v6) {
  return static_cast<std::uint8_t>((v6 << 2) | (v6 >> 4));
}
inline unsigned nearest6(unsigned v8) {
  return (v8 * 63 + 127) / 255;
}

struct HeldEntry {
  unsigned index = 0;
  Rgb colour;  // as it stands in the BMP palette
};

// `count` colours for `picture` (opaque pixels): entry i of the result is the held colour
// of the held entry with index i, the others are free colours that the quantiser chose,
// each on the 6-bit grid of the logo palette (expand6 of a 6-bit value). Free entries that
// the picture does not need are black.
// What a palette colour looks like on the screen: each value cut to the palette's 6 bits.
Rgb shown_colour(Rgb bmp);

std::vector<Rgb> quantize(const Picture& picture, unsigned count, std::span<const HeldEntry> held);

}  // namespace tolvan::formats
