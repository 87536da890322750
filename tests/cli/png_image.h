#pragma once
// Reads the PNG files a browser writes as screenshots (8-bit RGB or RGBA, not interlaced)
// into RGB pixels, for checks on what a page looks like.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::testing {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, rows top-down

  std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (std::size_t{y} * width + x) * 3;
    return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
  }
};

// True when the PNG reader is built (it needs zlib).
bool png_reader_available();

// Nothing when the bytes are no PNG of a supported kind, or are damaged; `why` says why.
std::optional<RgbImage> read_png(const std::vector<std::uint8_t>& png, std::string& why);

}  // namespace tolvan::testing
