/*
 * Builds a palette from a histogram of 6-bit cells, so the costly steps run over cells and not
 * over single pixels. The held colours go in first as centres that stay fixed; median_cut then
 * splits the cells into boxes whose means seed the free centres, and the rounds in quantize move
 * those to the mean of the cells nearest them. Means and centres are 8-bit values times 16 until
 * the free entries are written. median_cut reorders the points, so indexes into them are taken
 * only after it has run.
 */
#include "formats/quantize.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace tolvan::formats {
namespace {

// In the order red, green, blue; the same weights as colour_distance, so both must change
// together.
constexpr std::array<std::int64_t, 3> kWeight = {3, 4, 2};
// An upper limit: the rounds stop sooner once no cell changes its centre.
constexpr int kIterations = 10;

// The pixels of one 6-bit-per-channel cell (the palette's own grid): how many, and the sums of
// their values.
struct Point {
  std::uint64_t count = 0;
  // Kept exact so that box means and centres come from the pixels themselves, not from already
  // rounded cell means.
  std::array<std::uint64_t, 3> sum{};
  std::array<int, 3> mean{};  // x16
};

// The key puts red in bits 12 to 17, green in 6 to 11 and blue in 0 to 5. Empty cells are dropped,
// so every point has a count above zero and can be divided by.
std::vector<Point> histogram(const Picture& p) {
  std::vector<Point> cells(1u << 18);
  for (std::size_t i = 0, n = std::size_t{p.width} * p.height; i < n; ++i) {
    const std::uint8_t* px = &p.rgba[i * 4];
    const unsigned key = (unsigned{px[0]} >> 2) << 12 | (unsigned{px[1]} >> 2) << 6 | (px[2] >> 2);
    Point& c = cells[key];
    ++c.count;
    for (std::size_t k = 0; k < 3; ++k) c.sum[k] += px[k];
  }
  std::vector<Point> points;
  for (Point& c : cells) {
    if (c.count == 0) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      // Rounded to the nearest sixteenth: two pixels of 100 and 101 give (201 * 16 + 1) / 2 =
      // 1608, which is 100.5.
      c.mean[k] = static_cast<int>((c.sum[k] * 16 + c.count / 2) / c.count);
    }
    points.push_back(c);
  }
  return points;
}

// A half-open range of the point list. A split sorts only inside its own range, so the other boxes
// stay valid.
struct Box {
  std::size_t begin = 0, end = 0;
  std::int64_t error = 0;  // weighted squared deviation of its pixels from their mean (x256)
  std::size_t axis = 0;    // the channel along which it spreads most
};

// The range must not be empty, as the pixel count n is a divisor.
Box measure(const std::vector<Point>& pts, std::size_t begin, std::size_t end) {
  Box box{begin, end, 0, 0};
  std::int64_t best = -1;
  for (std::size_t k = 0; k < 3; ++k) {
    // Sum of count * (x - mean)^2 = sum(count x^2) - (sum count x)^2 / N, x in 8-bit units x16.
    // With at most 4096 x 4096 pixels every term fits 64 bits.
    std::uint64_t n = 0, s = 0, s2 = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t c = pts[i].count, x = static_cast<std::uint64_t>(pts[i].mean[k]);
      n += c, s += c * x, s2 += c * x * x;
    }
    // The exact whole part of s * s / n. The plain square could need about 72 bits for the largest
    // picture, while s * (s % n) stays near 2^60.
    const std::uint64_t square_over_n = s * (s / n) + s * (s % n) / n;
    const std::uint64_t deviation = s2 > square_over_n ? s2 - square_over_n : 0;
    // Squares of x16 values are 256 times too large. A deviation below 256 becomes 0, and a box
    // with no spread in any channel is not split again.
    const auto spread = static_cast<std::int64_t>(deviation / 256) * kWeight[k];
    box.error += spread;
    if (spread > best) best = spread, box.axis = k;
  }
  return box;
}

// Median cut: `boxes` boxes over the points, each split at its pixels' median along its
// widest channel. Returns the boxes' means (x16).
std::vector<std::array<int, 3>> median_cut(std::vector<Point>& pts, unsigned boxes) {
  std::vector<Box> cut{measure(pts, 0, pts.size())};
  while (cut.size() < boxes) {
    std::size_t pick = cut.size();
    for (std::size_t i = 0; i < cut.size(); ++i) {
      // A single cell cannot be divided, so a picture with few colours ends with fewer boxes than
      // asked for.
      if (cut[i].end - cut[i].begin < 2 || cut[i].error <= 0) continue;
      if (pick == cut.size() || cut[i].error > cut[pick].error) pick = i;
    }
    if (pick == cut.size()) break;
    const Box b = cut[pick];
    const std::size_t axis = b.axis;
    std::sort(pts.begin() + static_cast<std::ptrdiff_t>(b.begin),
              pts.begin() + static_cast<std::ptrdiff_t>(b.end),
              [axis](const Point& x, const Point& y) {
                if (x.mean[axis] != y.mean[axis]) return x.mean[axis] < y.mean[axis];
                // The other channels break ties. Means of different cells always differ, so the
                // order is total and does not depend on how std::sort treats equals.
                return x.mean < y.mean;
              });
    std::uint64_t total = 0, half = 0;
    for (std::size_t i = b.begin; i < b.end; ++i) total += pts[i].count;
    std::size_t split = b.begin + 1;
    // Stopping before the last cell leaves both halves non-empty. Counts 1, 1, 6 never reach half
    // of 8 in time, so the split falls before the 6.
    for (std::size_t i = b.begin; i + 1 < b.end; ++i) {
      half += pts[i].count;
      split = i + 1;
      if (half * 2 >= total) break;
    }
    cut[pick] = measure(pts, b.begin, split);
    cut.push_back(measure(pts, split, b.end));
  }
  std::vector<std::array<int, 3>> means;
  for (const Box& b : cut) {
    std::uint64_t n = 0;
    std::array<std::uint64_t, 3> s{};
    for (std::size_t i = b.begin; i < b.end; ++i) {
      n += pts[i].count;
      for (std::size_t k = 0; k < 3; ++k) s[k] += pts[i].sum[k];
    }
    std::array<int, 3> m{};
    for (std::size_t k = 0; k < 3; ++k) m[k] = static_cast<int>((s[k] * 16 + n / 2) / n);
    means.push_back(m);
  }
  return means;
}

// On x16 values, so 256 times the scale of colour_distance; compare results only with each other.
std::int64_t distance16(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  std::int64_t d = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int64_t x = a[k] - b[k];
    d += kWeight[k] * x * x;
  }
  return d;
}

}  // namespace

Rgb shown_colour(Rgb bmp) {
  return {expand6(bmp.r >> 2u), expand6(bmp.g >> 2u), expand6(bmp.b >> 2u)};
}

std::vector<Rgb> quantize(const Picture& picture, unsigned count, std::span<const HeldEntry> held) {
  std::vector<Rgb> palette(count);
  std::vector<bool> is_held(count, false);
  std::vector<std::array<int, 3>> centres;  // held ones first, x16
  for (const HeldEntry& h : held) {
    if (h.index >= count) continue;
    // The entry keeps the colour as given, but the centre uses its shown form, since that is what
    // pixels are matched against.
    palette[h.index] = h.colour;
    is_held[h.index] = true;
    const Rgb s = shown_colour(h.colour);
    centres.push_back({s.r * 16, s.g * 16, s.b * 16});
  }
  const std::size_t fixed = centres.size();
  const unsigned free_count = count - static_cast<unsigned>(fixed);

  std::vector<Point> pts = histogram(picture);
  // median_cut needs at least one point, and returns at least one mean even when no entry is free.
  if (free_count > 0 && !pts.empty()) {
    for (const auto& m : median_cut(pts, free_count)) centres.push_back(m);
  }

  // k-means: each cell to its nearest centre, then each free centre to its cells' mean.
  std::vector<std::size_t> owner(pts.size(), 0);
  for (int round = 0; round < kIterations && centres.size() > fixed; ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      std::size_t best = 0;
      std::int64_t best_d = distance16(pts[i].mean, centres[0]);
      for (std::size_t c = 1; c < centres.size(); ++c) {
        const std::int64_t d = distance16(pts[i].mean, centres[c]);
        // Strictly less, so on a tie the earlier centre wins, and held ones come first.
        if (d < best_d) best_d = d, best = c;
      }
      if (owner[i] != best || round == 0) moved = moved || owner[i] != best;
      owner[i] = best;
    }
    std::vector<std::uint64_t> n(centres.size(), 0);
    std::vector<std::array<std::uint64_t, 3>> s(centres.size(), {0, 0, 0});
    for (std::size_t i = 0; i < pts.size(); ++i) {
      n[owner[i]] += pts[i].count;
      for (std::size_t k = 0; k < 3; ++k) s[owner[i]][k] += pts[i].sum[k];
    }
    for (std::size_t c = fixed; c < centres.size(); ++c) {
      // A centre that owns no cell stays where it is; there is no mean to take.
      if (n[c] == 0) continue;
      for (std::size_t k = 0; k < 3; ++k) {
        centres[c][k] = static_cast<int>((s[c][k] * 16 + n[c] / 2) / n[c]);
      }
    }
    // Owners start at zero, so an unchanged first round does not yet prove that the centres have
    // settled.
    if (!moved && round > 0) break;
  }

  // Free colours onto the 6-bit grid, into the entries that are not held, in order.
  std::size_t next = fixed;
  for (unsigned i = 0; i < count; ++i) {
    if (is_held[i]) continue;
    if (next < centres.size()) {
      const auto& c = centres[next++];
      auto grid = [](int v16) {
        // A centre of 1608 rounds to 101, its nearest 6-bit value is 25, and expand6 gives 101.
        return expand6(nearest6(static_cast<unsigned>(std::clamp((v16 + 8) / 16, 0, 255))));
      };
      palette[i] = {grid(c[0]), grid(c[1]), grid(c[2])};
    }
  }
  return palette;
}

}  // namespace tolvan::formats
