// Windows BMP files of every common kind, read into RGBA pixels.
#include <array>
#include <bit>
#include <string>

#include "formats/picture_decode.h"

namespace tolvan::formats {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// One colour channel of a pixel word, described by its mask: 0x03E0 gives shift 5 and bits 5.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  unsigned bits = 0;

  explicit Channel(std::uint32_t m = 0) : mask(m) {
    // An empty mask keeps shift and bits at 0; value() tests for it before using either.
    if (m == 0) return;
    shift = static_cast<unsigned>(std::countr_zero(m));
    bits = static_cast<unsigned>(std::popcount(m));
  }
  // The field scaled to 0..255 (a missing field reads as `absent`).
  std::uint8_t value(std::uint32_t pixel, std::uint8_t absent) const {
    if (mask == 0) return absent;
    const std::uint32_t v = (pixel & mask) >> shift;
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask gets its maximum
    // separately.
    const std::uint32_t top = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Adding half the divisor rounds to the nearest value: 16 in a 5-bit field gives (4080 + 15) /
    // 31 = 132. The product is taken in 64 bits because a wide field times 255 can exceed 32.
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + top / 2) / top);
  }
};

struct Header {
  std::uint32_t data_offset = 0;
  std::uint32_t info_size = 0;
  // Both sides are held in 64 bits so that even the most negative 32-bit height can be negated.
  std::int64_t width = 0;
  std::int64_t height = 0;
  unsigned bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
};

Error bmp_error(const std::string& why) {
  return Error{"BMP: " + why};
}

std::string bits_text(unsigned bits, std::uint32_t compression) {
  return std::to_string(bits) + " bits per pixel with compression " + std::to_string(compression);
}

// RLE8 and RLE4 streams into one palette index per pixel; pixels the stream skips stay
// transparent (`seen` false).
bool decode_rle(ByteView data, bool four, std::uint32_t w, std::uint32_t h,
                std::vector<std::uint8_t>& index, std::vector<bool>& seen) {
  std::uint32_t x = 0, y = 0;  // y counts rows in file order
  std::size_t at = 0;
  auto put = [&](std::uint8_t v) {
    // Pixels past the right edge are dropped and do not wrap into the next row; x keeps counting
    // until an end of line resets it.
    if (x < w && y < h) {
      index[std::size_t{y} * w + x] = v;
      seen[std::size_t{y} * w + x] = true;
    }
    ++x;
  };
  while (at + 1 < data.size()) {
    const std::uint8_t n = data[at], v = data[at + 1];
    at += 2;
    if (n > 0) {
      // RLE4 alternates the two halves of the byte, high half first: a run of 5 with 0x3A gives 3,
      // 10, 3, 10, 3.
      for (unsigned i = 0; i < n; ++i) put(four ? ((i & 1) ? (v & 15) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) {  // end of line
      x = 0;
      ++y;
    } else if (v == 1) {  // end of picture
      return true;
    } else if (v == 2) {  // delta
      // The offsets are relative to the current position, right and then onward in file rows.
      // Nothing is put for the pixels passed over, so their `seen` flags stay false.
      if (at + 1 >= data.size()) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {  // v literal pixels, padded to a 16-bit boundary
      // An odd RLE4 count still takes a whole last byte: 5 pixels occupy 3 bytes, and the position
      // then moves on by 4.
      const std::size_t bytes = four ? (v + 1u) / 2 : v;
      if (at + bytes > data.size()) return false;
      for (unsigned i = 0; i < v; ++i) {
        const std::uint8_t b = data[at + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? (b & 15) : (b >> 4)) : b);
      }
      at += (bytes + 1) & ~std::size_t{1};
    }
    // Once the position is past the last row the picture is complete, even without an end mark.
    if (y >= h) return true;
  }
  return y >= h;  // a stream that ends without its end mark must at least cover the rows
}

}  // namespace

Result<Picture> decode_bmp(ByteView f) {
  // 26 bytes are the 14-byte file header and the 12-byte core header, the smallest pair accepted,
  // so the reads of the core fields stay in range.
  if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') return bmp_error("cut short");
  Header hd;
  hd.data_offset = get_u32(f, 10);
  hd.info_size = get_u32(f, 14);
  const bool core = hd.info_size == 12;
  if (core) {
    hd.width = get_u16(f, 18);
    hd.height = get_u16(f, 20);
    hd.bits = get_u16(f, 24);
  } else if (hd.info_size >= 40) {
    if (f.size() < 54) return bmp_error("cut short");
    hd.width = static_cast<std::int32_t>(get_u32(f, 18));
    hd.height = static_cast<std::int32_t>(get_u32(f, 22));
    hd.bits = get_u16(f, 28);
    hd.compression = get_u32(f, 30);
    hd.colours_used = get_u32(f, 46);
  } else {
    return bmp_error("info header of " + std::to_string(hd.info_size) + " bytes");
  }
  // A negative height marks rows stored from the top down; the sign is used only for this and then
  // removed.
  const bool top_down = hd.height < 0;
  const std::int64_t height = top_down ? -hd.height : hd.height;
  if (hd.width <= 0 || height <= 0) return bmp_error("no pixels");
  // Checked before anything is allocated, since the buffers below are sized from these two
  // numbers.
  if (hd.width > kMaxPictureSide || height > kMaxPictureSide) {
    return bmp_error(std::to_string(hd.width) + " x " + std::to_string(height) +
                     " pixels, more than 4096 x 4096");
  }
  const auto w = static_cast<std::uint32_t>(hd.width);
  const auto h = static_cast<std::uint32_t>(height);

  const bool rle = hd.compression == kRle8 || hd.compression == kRle4;
  const bool fields = hd.compression == kBitfields || hd.compression == kAlphaBitfields;
  const bool known =
      (hd.compression == kRgb && (hd.bits == 1 || hd.bits == 4 || hd.bits == 8 || hd.bits == 16 ||
                                  hd.bits == 24 || hd.bits == 32)) ||
      (hd.compression == kRle8 && hd.bits == 8) || (hd.compression == kRle4 && hd.bits == 4) ||
      (fields && (hd.bits == 16 || hd.bits == 32));
  if (!known) return bmp_error(bits_text(hd.bits, hd.compression) + " is not taken");
  if (rle && top_down) return bmp_error("a compressed picture cannot be stored top-down");

  // Channel masks: in the header from 54 on (or after a 40-byte header, the same place).
  Channel red, green, blue, alpha;
  if (fields) {
    red = Channel(get_u32(f, 54));
    green = Channel(get_u32(f, 58));
    blue = Channel(get_u32(f, 62));
    // With a 40-byte header and plain bit fields only three masks follow, so the bytes at 66 are
    // not an alpha mask and the pixels stay opaque.
    if (hd.compression == kAlphaBitfields || hd.info_size >= 56) alpha = Channel(get_u32(f, 66));
  } else if (hd.bits == 16) {
    // Without masks in the file, 16-bit pixels are read as 5 bits per channel with the top bit
    // unused.
    red = Channel(0x7C00), green = Channel(0x03E0), blue = Channel(0x001F);
  }

  // Palette.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  if (hd.bits <= 8) {
    const std::size_t entry = core ? 3 : 4;
    std::size_t at = 14 + std::size_t{hd.info_size};
    if (hd.info_size == 40 && hd.compression == kBitfields) at += 12;
    if (hd.info_size == 40 && hd.compression == kAlphaBitfields) at += 16;
    std::size_t count = std::size_t{1} << hd.bits;
    // The file may declare fewer colours than the depth allows. Entries beyond them stay black, so
    // a pixel with index 12 in a 10-colour, 4-bit picture still finds an entry.
    if (hd.colours_used != 0 && hd.colours_used < count) count = hd.colours_used;
    if (at + count * entry > f.size()) return bmp_error("cut short in the palette");
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are stored blue, green, red, and are turned round here.
      palette[i] = {f[at + i * entry + 2], f[at + i * entry + 1], f[at + i * entry]};
    }
  }

  // Must come before the subspan, whose offset may not lie past the end.
  if (hd.data_offset >= f.size()) return bmp_error("cut short before the pixels");
  const ByteView data = f.subspan(hd.data_offset);

  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(std::size_t{w} * h * 4, 0);
  auto store = [&](std::uint32_t x, std::uint32_t file_row, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::uint8_t a) {
    // Rows normally run from the bottom up: in a picture 4 rows high, file row 0 becomes row 3.
    const std::uint32_t y = top_down ? file_row : h - 1 - file_row;
    std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
    px[0] = r, px[1] = g, px[2] = b, px[3] = a;
  };

  if (rle) {
    std::vector<std::uint8_t> index(std::size_t{w} * h, 0);
    std::vector<bool> seen(std::size_t{w} * h, false);
    if (!decode_rle(data, hd.compression == kRle4, w, h, index, seen)) {
      return bmp_error("compressed pixels cut short");
    }
    for (std::uint32_t row = 0; row < h; ++row) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i = std::size_t{row} * w + x;
        const auto& c = palette[index[i]];
        // A skipped pixel still takes the colour of index 0, but with alpha 0.
        store(x, row, c[0], c[1], c[2], seen[i] ? 255 : 0);
      }
    }
    return p;
  }

  // Each row is padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and take (120 +
  // 31) / 32 * 4 = 16.
  const std::size_t stride = ((std::size_t{w} * hd.bits + 31) / 32) * 4;
  // This one check covers every row read below.
  if (stride * h > data.size()) return bmp_error("pixels cut short");
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* line = data.data() + stride * row;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (hd.bits <= 8) {
        const std::size_t bit = std::size_t{x} * hd.bits;
        // The leftmost pixel lies in the highest bits of a byte. With 4 bits and x = 3, the bit
        // offset is 12, so byte 1 is shifted by 0 and its low half is taken.
        const unsigned shift = 8 - hd.bits - static_cast<unsigned>(bit % 8);
        const unsigned i = (line[bit / 8] >> shift) & ((1u << hd.bits) - 1);
        const auto& c = palette[i];
        store(x, row, c[0], c[1], c[2], 255);
      } else if (hd.bits == 24) {
        const std::uint8_t* px = line + std::size_t{x} * 3;
        store(x, row, px[2], px[1], px[0], 255);
      } else if (hd.bits == 32 && !fields) {
        // The fourth byte is ignored without bit fields, so it cannot make the pixel transparent.
        const std::uint8_t* px = line + std::size_t{x} * 4;
        store(x, row, px[2], px[1], px[0], 255);
      } else {
        const std::size_t n = hd.bits / 8;
        std::uint32_t v = 0;
        // The pixel word is put together from 2 or 4 bytes, lowest byte first, whatever the byte
        // order of the machine.
        for (std::size_t k = 0; k < n; ++k) v |= std::uint32_t{line[x * n + k]} << (8 * k);
        // A missing colour mask reads as 0, but a missing alpha mask reads as 255, fully opaque.
        store(x, row, red.value(v, 0), green.value(v, 0), blue.value(v, 0), alpha.value(v, 255));
      }
    }
  }
  return p;
}

}  // namespace tolvan::formats
