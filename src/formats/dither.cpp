/*
 * Turns an RGBA picture into one palette index per pixel, either by nearest colour alone or with
 * the error of each choice spread to its neighbours. Both ways look colours up through the same
 * cache, which lives for one call. Alpha is not read.
 */
#include "formats/dither.h"

#include <algorithm>
#include <limits>

namespace tolvan::formats {
namespace {

// Nearest palette entry, remembered per exact colour in a small direct-mapped cache.
class Nearest {
 public:
  // The palette is only viewed, not copied, so it must outlive this object.
  explicit Nearest(std::span<const Rgb> shown)
      : shown_(shown), keys_(kSlots, kEmpty), values_(kSlots) {}

  std::uint8_t operator()(int r, int g, int b) {
    const std::uint32_t key = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    // The top 16 bits of the product choose the slot. Colours that share a slot replace each
    // other, which costs a new search but never a wrong answer, as the whole key is compared.
    const std::uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (keys_[slot] == key) return values_[slot];
    std::uint32_t best_d = std::numeric_limits<std::uint32_t>::max();
    std::uint8_t best = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const std::uint32_t d = colour_distance(r, g, b, shown_[i]);
      // The strict comparison lets the lowest index win a tie.
      if (d < best_d) best_d = d, best = static_cast<std::uint8_t>(i);
    }
    keys_[slot] = key;
    values_[slot] = best;
    return best;
  }

 private:
  static constexpr unsigned kBits = 16;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  // Cannot match a real key, since a colour fills only the low 24 bits.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::span<const Rgb> shown_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> values_;
};

}  // namespace

std::optional<DitherMode> parse_dither_mode(std::string_view text) {
  if (text == "fs") return DitherMode::floyd_steinberg;
  if (text == "none") return DitherMode::none;
  return std::nullopt;
}

std::vector<std::uint8_t> map_to_palette(const Picture& p, std::span<const Rgb> shown,
                                         DitherMode mode) {
  const std::size_t w = p.width, h = p.height;
  std::vector<std::uint8_t> out(w * h, 0);
  // An empty palette gives all zeros; the error step below would otherwise read an entry that does
  // not exist.
  if (shown.empty()) return out;
  Nearest nearest(shown);
  if (mode == DitherMode::none) {
    for (std::size_t i = 0; i < w * h; ++i) {
      out[i] = nearest(p.rgba[i * 4], p.rgba[i * 4 + 1], p.rgba[i * 4 + 2]);
    }
    return out;
  }
  // Errors in 1/16 of a value, for this row and the next, with one spare pixel each side.
  std::vector<int> now((w + 2) * 3, 0), below((w + 2) * 3, 0);
  for (std::size_t y = 0; y < h; ++y) {
    const bool left_to_right = (y % 2) == 0;
    // After the swap this buffer still holds the errors of the row just finished.
    std::fill(below.begin(), below.end(), 0);
    for (std::size_t step = 0; step < w; ++step) {
      const std::size_t x = left_to_right ? step : w - 1 - step;
      const std::uint8_t* px = &p.rgba[(y * w + x) * 4];
      int v[3];
      for (std::size_t c = 0; c < 3; ++c) {
        // Pixel x has its errors in column x + 1, so the edge pixels can write to the spare
        // columns without a bounds test.
        const int e = now[(x + 1) * 3 + c];
        // Rounded to the nearest value, halves away from zero on both signs alike.
        const int carried = e >= 0 ? (e + 8) / 16 : -((-e + 8) / 16);
        v[c] = std::clamp(px[c] + carried, 0, 255);
      }
      const std::uint8_t i = nearest(v[0], v[1], v[2]);
      out[y * w + x] = i;
      // Measured from the clamped value, so what the clamp cut off is not passed on.
      const int err[3] = {v[0] - shown[i].r, v[1] - shown[i].g, v[2] - shown[i].b};
      // Ahead 7, behind-below 3, below 5, ahead-below 1 (in the direction of travel).
      const std::size_t ahead = left_to_right ? x + 2 : x;
      const std::size_t behind = left_to_right ? x : x + 2;
      for (std::size_t c = 0; c < 3; ++c) {
        // The four shares add up to 16 sixteenths: an error of 10 adds 70, 30, 50 and 10, together
        // 160.
        now[ahead * 3 + c] += err[c] * 7;
        below[behind * 3 + c] += err[c] * 3;
        below[(x + 1) * 3 + c] += err[c] * 5;
        below[ahead * 3 + c] += err[c] * 1;
      }
    }
    std::swap(now, below);
  }
  return out;
}

}  // namespace tolvan::formats
