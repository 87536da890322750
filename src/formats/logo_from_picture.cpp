/*
 * Builds a 16- or 256-colour BMP from a picture, runs it through the logo conversion and returns
 * both results. make_logo_bmp checks the options, fits the picture, quantises it around the held
 * entries and reorders the palette; only then does it map pixels to indices, since an index is
 * valid only for the final order. held_logo_entries must predict which entries convert_bmp_to_logo
 * will set, so both work from the flags that conversion_flags returns.
 */
#include "formats/logo_from_picture.h"

#include <algorithm>
#include <string>

namespace tolvan::formats {
namespace {

constexpr Rgb kBlack{0, 0, 0};
// write_indexed_bmp leaves each entry's reserved byte 0, so the grey rule, which wants four equal
// bytes of at least 100, finds none and falls back to 128.
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// A colour that the blue rule would take for entry 9 (blue >= 200, green and red <= 50).
bool blue_rule_takes(Rgb c) {
  return c.b >= 200 && c.g <= 50 && c.r <= 50;
}

std::size_t row_bytes(std::uint32_t width, unsigned bits) {
  // Rounds the row up to whole 32-bit words: 10 pixels at 4 bits are 40 bits, so two words, 8
  // bytes.
  return (std::size_t{width} * bits + 31) / 32 * 4;
}

}  // namespace

std::uint8_t conversion_flags(LogoMode mode, std::uint8_t image_flags) {
  // With the strip bit cleared, the 16-colour grey and white rules stay on in EPA mode unless
  // their own bits are set.
  return mode == LogoMode::epa ? static_cast<std::uint8_t>(image_flags & ~kLogoFlagNoStrip)
                               : image_flags;
}

std::vector<HeldEntry> held_logo_entries(LogoMode mode, unsigned colours,
                                         std::uint8_t image_flags) {
  const std::uint8_t f = conversion_flags(mode, image_flags);
  const bool epa = mode == LogoMode::epa;
  const bool sixteen = colours == 16 && (f & kLogoFlagNoStrip) == 0;
  // Being first in the palette, black is also the first colour the dark rule meets, so that rule
  // picks it again.
  std::vector<HeldEntry> held{{0, kBlack}};
  if ((epa || sixteen) && (f & kLogoFlagNoGrey) == 0) held.push_back({7, kGrey});
  if (epa && (f & kLogoFlagNoBlue) == 0) held.push_back({9, kBlue});
  if (sixteen && (f & kLogoFlagNoWhite) == 0) held.push_back({15, kWhite});
  return held;
}

// `indices` must hold width * height entries, the top row first. Palette places beyond the given
// colours stay black.
Bytes write_indexed_bmp(std::uint32_t width, std::uint32_t height, std::span<const Rgb> palette,
                        std::span<const std::uint8_t> indices) {
  const unsigned bits = palette.size() <= 16 ? 4 : 8;
  const std::size_t count = std::size_t{1} << bits;
  const std::size_t stride = row_bytes(width, bits);
  const std::size_t offset = 54 + 4 * count;
  Bytes bmp(offset + stride * height, 0);
  bmp[0] = 'B', bmp[1] = 'M';
  put_u32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  put_u32(bmp, 10, static_cast<std::uint32_t>(offset));
  put_u32(bmp, 14, 40);
  put_u32(bmp, 18, width);
  put_u32(bmp, 22, height);
  put_u16(bmp, 26, 1);
  put_u16(bmp, 28, static_cast<std::uint16_t>(bits));
  put_u32(bmp, 34, static_cast<std::uint32_t>(stride * height));
  put_u32(bmp, 38, 3780);
  put_u32(bmp, 42, 3780);
  for (std::size_t i = 0; i < palette.size() && i < count; ++i) {
    bmp[54 + 4 * i] = palette[i].b;
    bmp[54 + 4 * i + 1] = palette[i].g;
    bmp[54 + 4 * i + 2] = palette[i].r;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = &bmp[offset + stride * (height - 1 - y)];
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t v = indices[std::size_t{y} * width + x];
      if (bits == 8) {
        row[x] = v;
      } else {
        // The even pixel takes the high nibble: indices 3 and 10 pack to 0x3A. The OR relies on
        // the buffer starting as zeros.
        row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | ((x % 2) ? (v & 15) : (v & 15) << 4));
      }
    }
  }
  return bmp;
}

Result<MadeLogo> make_logo_bmp(const Picture& picture, const LogoOptions& o) {
  if (o.colours != 16 && o.colours != 256) {
    return Error{"a logo has 16 or 256 colours, not " + std::to_string(o.colours)};
  }
  // The conversion reads and stores both sizes as 16-bit fields, hence the upper limit.
  if (o.width == 0 || o.height == 0 || o.width > 0xFFFF || o.height > 0xFFFF) {
    return Error{"a logo of " + std::to_string(o.width) + " x " + std::to_string(o.height) +
                 " pixels cannot be made"};
  }
  const std::size_t c =
      o.colours == 16 ? (std::size_t{o.width} + 7) / 8 * 4 : (std::size_t{o.width} + 7) / 8 * 8;
  if (c > kLogoRowBufferBytes) {
    return Error{"a logo row of " + std::to_string(o.width) + " pixels at " +
                 std::to_string(o.colours) + " colours is " + std::to_string(c) +
                 " bytes, more than the " + std::to_string(kLogoRowBufferBytes) +
                 " the conversion takes"};
  }
  if (o.colours == 256 && o.width % 8 != 0) {
    return Error{"a 256-colour logo needs a width that is a multiple of 8, not " +
                 std::to_string(o.width)};
  }
  if (picture.width == 0 || picture.height == 0) return Error{"the picture has no pixels"};

  // The screen shows 6 bits per channel: the picture is first brought to that grid, so that
  // a flat area between two grid values is not dithered into noise for a difference the
  // screen cannot show.
  Picture fitted = fit_picture(picture, o.width, o.height, o.fit);
  for (std::size_t i = 0; i < fitted.rgba.size(); ++i) {
    // Every fourth byte is alpha and keeps its value.
    if (i % 4 != 3) fitted.rgba[i] = expand6(nearest6(fitted.rgba[i]));
  }
  const std::vector<HeldEntry> held = held_logo_entries(o.mode, o.colours, o.flags);
  std::vector<Rgb> palette = quantize(fitted, o.colours, held);

  // A free colour that the blue rule would take for entry 9 must come after entry 9, or the
  // rule would give entry 9 that colour instead of the held blue: such colours move to the
  // last entries.
  std::vector<unsigned> order(o.colours);  // new position -> old entry
  for (unsigned i = 0; i < o.colours; ++i) order[i] = i;
  const bool blue_held =
      std::any_of(held.begin(), held.end(), [](const HeldEntry& h) { return h.index == 9; });
  if (blue_held) {
    std::vector<unsigned> free_normal, free_blue;
    for (unsigned i = 0; i < o.colours; ++i) {
      const bool is_held =
          std::any_of(held.begin(), held.end(), [i](const HeldEntry& h) { return h.index == i; });
      if (is_held) continue;
      (blue_rule_takes(palette[i]) ? free_blue : free_normal).push_back(i);
    }
    free_normal.insert(free_normal.end(), free_blue.begin(), free_blue.end());
    std::size_t k = 0;
    for (unsigned i = 0; i < o.colours; ++i) {
      const bool is_held =
          std::any_of(held.begin(), held.end(), [i](const HeldEntry& h) { return h.index == i; });
      // Held entries keep their places and the free ones close up. With 0, 7, 9 and 15 held and
      // old entry 2 the only such blue, place 2 takes old entry 3, place 6 takes 8, and place 14
      // takes 2. Both loops skip the same held entries, so k stays within the list.
      if (!is_held) order[i] = free_normal[k++];
    }
  }
  std::vector<Rgb> ordered(o.colours);
  for (unsigned i = 0; i < o.colours; ++i) ordered[i] = palette[order[i]];

  std::vector<Rgb> shown(o.colours);
  for (unsigned i = 0; i < o.colours; ++i) shown[i] = shown_colour(ordered[i]);
  const std::vector<std::uint8_t> indices = map_to_palette(fitted, shown, o.dither);

  MadeLogo made;
  made.bmp = write_indexed_bmp(o.width, o.height, ordered, indices);
  // The BMP carries the colours before shown_colour; the conversion cuts them to 6 bits itself
  // when it writes the logo palette.
  LogoConversion conv = convert_bmp_to_logo(made.bmp, o.mode, conversion_flags(o.mode, o.flags));
  if (!conv.error.empty()) return Error{conv.error};
  if (conv.result == 0) return Error{"the logo conversion refused the BMP made"};
  made.logo = std::move(conv.logo);
  return made;
}

}  // namespace tolvan::formats
