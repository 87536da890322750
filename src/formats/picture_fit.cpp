#include "formats/picture_fit.h"

#include <algorithm>

namespace tolvan::formats {
namespace {

// One pass of area averaging along one axis. Values are carried with 4 extra bits.
// `count` lines of `src_len` samples (stride `src_step` between samples, `src_line`
// between lines) become lines of `dst_len` samples.
void resample_axis(const std::vector<std::uint32_t>& src, std::vector<std::uint32_t>& dst,
                   std::uint32_t src_len, std::uint32_t dst_len, std::uint32_t lines,
                   std::size_t src_step, std::size_t src_line, std::size_t dst_step,
                   std::size_t dst_line) {
  for (std::uint32_t o = 0; o < dst_len; ++o) {
    // The output sample covers [o * src_len, (o + 1) * src_len) in units of 1/dst_len source
    // samples; source sample s covers [s * dst_len, (s + 1) * dst_len).
    const std::uint64_t lo = std::uint64_t{o} * src_len;
    const std::uint64_t hi = lo + src_len;
    const auto first = static_cast<std::uint32_t>(lo / dst_len);
    const auto last =
        static_cast<std::uint32_t>(std::min<std::uint64_t>((hi - 1) / dst_len, src_len - 1));
    for (std::uint32_t line = 0; line < lines; ++line) {
      for (std::size_t c = 0; c < 3; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t s = first; s <= last; ++s) {
          const std::uint64_t a = std::max<std::uint64_t>(lo, std::uint64_t{s} * dst_len);
          const std::uint64_t b = std::min<std::uint64_t>(hi, std::uint64_t{s + 1} * dst_len);
          sum += (b - a) * src[line * src_line + s * src_step + c];
        }
        dst[line * dst_line + o * dst_step + c] =
            static_cast<std::uint32_t>((sum + src_len / 2) / src_len);
      }
    }
  }
}

// Alpha composed over black; 3 samples per pixel with 4 extra bits.
std::vector<std::uint32_t> composed(const Picture& p) {
  std::vector<std::uint32_t> out(std::size_t{p.width} * p.height * 3);
  for (std::size_t i = 0, n = std::size_t{p.width} * p.height; i < n; ++i) {
    const std::uint32_t a = p.rgba[i * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      out[i * 3 + c] = (std::uint32_t{p.rgba[i * 4 + c]} * a * 16 + 127) / 255;
    }
  }
  return out;
}

Picture to_picture(const std::vector<std::uint32_t>& v, std::uint32_t w, std::uint32_t h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0, n = std::size_t{w} * h; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      p.rgba[i * 4 + c] =
          static_cast<std::uint8_t>(std::min<std::uint32_t>((v[i * 3 + c] + 8) / 16, 255));
    }
    p.rgba[i * 4 + 3] = 255;
  }
  return p;
}

std::vector<std::uint32_t> resized(const std::vector<std::uint32_t>& src, std::uint32_t sw,
                                   std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
  std::vector<std::uint32_t> mid(std::size_t{dw} * sh * 3);
  resample_axis(src, mid, sw, dw, sh, 3, std::size_t{sw} * 3, 3, std::size_t{dw} * 3);
  std::vector<std::uint32_t> out(std::size_t{dw} * dh * 3);
  resample_axis(mid, out, sh, dh, dw, std::size_t{dw} * 3, 3, std::size_t{dw} * 3, 3);
  return out;
}

// `src` (sw x sh) placed with its top-left corner at (x0, y0) of a black canvas; parts
// outside are cut.
std::vector<std::uint32_t> placed(const std::vector<std::uint32_t>& src, std::uint32_t sw,
                                  std::uint32_t sh, std::uint32_t w, std::uint32_t h,
                                  std::int64_t x0, std::int64_t y0) {
  std::vector<std::uint32_t> out(std::size_t{w} * h * 3, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::int64_t sy = std::int64_t{y} - y0;
    if (sy < 0 || sy >= sh) continue;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::int64_t sx = std::int64_t{x} - x0;
      if (sx < 0 || sx >= sw) continue;
      const std::size_t from =
          (static_cast<std::size_t>(sy) * sw + static_cast<std::size_t>(sx)) * 3;
      const std::size_t to = (std::size_t{y} * w + x) * 3;
      for (std::size_t c = 0; c < 3; ++c) out[to + c] = src[from + c];
    }
  }
  return out;
}

}  // namespace

std::optional<FitMode> parse_fit_mode(std::string_view text) {
  if (text == "scale") return FitMode::scale;
  if (text == "pad") return FitMode::pad;
  if (text == "crop") return FitMode::crop;
  return std::nullopt;
}

Picture resize_picture(const Picture& from, std::uint32_t width, std::uint32_t height) {
  return to_picture(resized(composed(from), from.width, from.height, width, height), width, height);
}

Picture fit_picture(const Picture& from, std::uint32_t width, std::uint32_t height, FitMode mode) {
  const std::uint64_t w = from.width, h = from.height;
  std::uint32_t dw = from.width, dh = from.height;
  if (mode != FitMode::pad) {
    // Wider than the target (w / h > W / H): scale keeps the width, crop keeps the height.
    const bool wider = w * height > h * width;
    if (wider == (mode == FitMode::scale)) {
      dw = width;
      dh = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (h * width + w / 2) / w));
    } else {
      dh = height;
      dw = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (w * height + h / 2) / h));
    }
  }
  std::vector<std::uint32_t> pixels = composed(from);
  if (dw != from.width || dh != from.height)
    pixels = resized(pixels, from.width, from.height, dw, dh);
  const std::int64_t x0 = (std::int64_t{width} - dw) / 2;
  const std::int64_t y0 = (std::int64_t{height} - dh) / 2;
  return to_picture(placed(pixels, dw, dh, width, height, x0, y0), width, height);
}

}  // namespace tolvan::formats
