#include "cli/png_image.h"

#include <algorithm>
#include <cstdlib>

#if TOLVAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace tolvan::testing {
namespace {

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The caller makes sure that at + 3 is inside the vector.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Picks the neighbour nearest to a + b - c; ties go to a, then b, an order the format fixes. With
// a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

#if TOLVAN_HAVE_ZLIB

bool png_reader_available() {
  return true;
}

std::optional<RgbImage> read_png(const std::vector<std::uint8_t>& png, std::string& why) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
    why = "no PNG signature";
    return std::nullopt;
  }
  RgbImage image;
  unsigned channels = 0;
  std::vector<std::uint8_t> compressed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    // The loop condition keeps at + 12 within the size, so this subtraction cannot wrap. The 12
    // bytes are the length, type and CRC: at offset 33 of a 100-byte file, a chunk may hold at
    // most 55 data bytes.
    if (length > png.size() - at - 12) {
      why = "a chunk runs past the end";
      return std::nullopt;
    }
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::size_t data = at + 8;
    if (type == "IHDR" && length >= 13) {
      image.width = be32(png, data);
      image.height = be32(png, data + 4);
      const std::uint8_t depth = png[data + 8], colour = png[data + 9], interlace = png[data + 12];
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
        why = "not an 8-bit RGB or RGBA PNG without interlace";
        return std::nullopt;
      }
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // One zlib stream may be split anywhere across the IDAT chunks, so the pieces are joined in
      // file order before inflating.
      compressed.insert(compressed.end(), png.begin() + static_cast<std::ptrdiff_t>(data),
                        png.begin() + static_cast<std::ptrdiff_t>(data + length));
    } else if (type == "IEND") {
      break;
    }
    at = data + length + 4;
  }
  if (channels == 0 || image.width == 0 || image.height == 0 || image.width > 20000 ||
      image.height > 20000) {
    why = "no usable IHDR";
    return std::nullopt;
  }
  const std::size_t stride = std::size_t{image.width} * channels;
  // Each row carries one filter byte ahead of its pixels: 2 x 2 RGB needs (6 + 1) * 2 = 14 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * image.height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (::uncompress(raw.data(), &raw_size, compressed.data(),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size()) {
    why = "the pixel data does not inflate to the picture's size";
    return std::nullopt;
  }
  // The row above the first one counts as zeros.
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  image.rgb.reserve(std::size_t{image.width} * image.height * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* line = raw.data() + y * (stride + 1);
    const std::uint8_t filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= channels ? previous[i - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          why = "unknown row filter";
          return std::nullopt;
      }
      // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
      row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (unsigned k = 0; k < 3; ++k) image.rgb.push_back(row[x * channels + k]);
    }
    // The old buffer can be reused uncleared, as each byte of the new row is written before it is
    // read as a left neighbour.
    previous.swap(row);
  }
  return image;
}

#else

bool png_reader_available() {
  return false;
}

std::optional<RgbImage> read_png(const std::vector<std::uint8_t>&, std::string& why) {
  why = "built without zlib";
  return std::nullopt;
}

#endif

}  // namespace tolvan::testing
