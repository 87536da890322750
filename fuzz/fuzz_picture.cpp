// Pictures for a logo on arbitrary bytes: the picture decoders (PNG, JPEG, GIF through the
// single-file decoders, BMP of every form through ours) and the logo made from what they
// decode (fitted, quantised with the held palette entries, dithered, converted). No fault,
// a decoded picture of 1 to 4096 pixels each way with four bytes a pixel, and a made logo
// whose BMP is of the size and depth asked for and which converts back to a bitmap.
//
// Input: one byte of options (bits 0..1 fit mode, bit 2 256 colours, bit 3 the EPA mode,
// bit 4 no dithering, bits 5..7 the logo flags' rules), then the picture file. A picture
// is made into a logo of 8 to 64 pixels each way, sizes taken from the file's length, for
// one input in 64 (by a hash of the whole input, so that an input always takes the same
// way and any change to it may take either): the quantiser's colour histogram alone (a
// 6-bit grid of 256 K cells, 14 MB made anew and cleared for each picture) takes some
// twenty times as long as decoding the largest picture decoded here. One in eight made
// logos half of the time and held the target below 1,000 inputs a second.
// Pictures whose header claims more than kMaxPixels (64 x 64: two JPEG units of the
// coarsest sampling each way, more of the others) are not decoded (their decoding is the
// same work over more pixels, and 128 x 128 kept the target near 2,000 inputs a second);
// those claiming more than the decoders take still are, for the refusal.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "formats/logo_bitmap.h"
#include "formats/logo_from_picture.h"
#include "formats/picture.h"
#include "formats/picture_decode.h"

namespace {

using tolvan::ByteView;
namespace formats = tolvan::formats;

constexpr std::uint64_t kMaxPixels = 64 * 64;

std::uint32_t be32(ByteView b, std::size_t at) {
  return std::uint32_t{tolvan::get_u8(b, at)} << 24 |
         std::uint32_t{tolvan::get_u8(b, at + 1)} << 16 |
         std::uint32_t{tolvan::get_u8(b, at + 2)} << 8 | tolvan::get_u8(b, at + 3);
}

std::uint32_t be16(ByteView b, std::size_t at) {
  return std::uint32_t{tolvan::get_u8(b, at)} << 8 | tolvan::get_u8(b, at + 1);
}

bool starts(ByteView b, std::initializer_list<std::uint8_t> bytes) {
  return b.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), b.begin());
}

// The largest width x height a header of the file claims (PNG, GIF, BMP, every JPEG frame
// header), or 0 when it claims none.
std::uint64_t claimed_pixels(ByteView f) {
  const auto area = [](std::uint64_t w, std::uint64_t h) {
    // Beyond what the decoders take: they refuse it before decoding.
    if (w > formats::kMaxPictureSide || h > formats::kMaxPictureSide) return std::uint64_t{0};
    return w * h;
  };
  if (starts(f, {0x89, 'P', 'N', 'G'})) return area(be32(f, 16), be32(f, 20));
  if (starts(f, {'G', 'I', 'F'})) {
    std::uint64_t most = area(tolvan::get_u16(f, 6), tolvan::get_u16(f, 8));
    // Frame descriptors (0x2C) claim their own sizes.
    for (std::size_t at = 13; at + 9 < f.size(); ++at) {
      if (f[at] == 0x2C) {
        most = std::max(most, area(tolvan::get_u16(f, at + 5), tolvan::get_u16(f, at + 7)));
      }
    }
    return most;
  }
  if (starts(f, {'B', 'M'})) {
    // A negative height is a top-down picture.
    const std::uint32_t h = tolvan::get_u32(f, 22);
    return area(tolvan::get_u32(f, 18), (h & 0x80000000u) ? 0u - h : h);
  }
  if (starts(f, {0xFF, 0xD8})) {
    std::uint64_t most = 0;
    for (std::size_t at = 2; at + 8 < f.size(); ++at) {
      if (f[at] == 0xFF && f[at + 1] >= 0xC0 && f[at + 1] <= 0xCF && f[at + 1] != 0xC4 &&
          f[at + 1] != 0xC8 && f[at + 1] != 0xCC) {
        most = std::max(most, area(be16(f, at + 7), be16(f, at + 5)));
      }
    }
    return most;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const ByteView file(data + 1, size - 1);
  if (claimed_pixels(file) > kMaxPixels) return 0;

  const auto picture = formats::decode_picture(file);
  if (!picture) return 0;
  const formats::Picture& p = *picture;
  if (p.width == 0 || p.height == 0 || p.width > formats::kMaxPictureSide ||
      p.height > formats::kMaxPictureSide || p.rgba.size() != std::size_t{p.width} * p.height * 4) {
    __builtin_trap();
  }

  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  if ((hash >> 26) != 0) return 0;
  formats::LogoOptions o;
  o.fit = static_cast<formats::FitMode>(std::min(options & 3, 2));
  o.colours = (options & 0x04) ? 256 : 16;
  o.mode = (options & 0x08) ? formats::LogoMode::epa : formats::LogoMode::logo;
  o.dither = (options & 0x10) ? formats::DitherMode::none : formats::DitherMode::floyd_steinberg;
  o.flags = static_cast<std::uint8_t>((options >> 1) & 0x70);
  o.width = 8 * (1 + (file.size() & 7));  // a multiple of 8, as 256 colours want
  o.height = 8 + ((file.size() >> 3) & 55);
  const auto made = formats::make_logo_bmp(p, o);
  if (!made) return 0;
  const tolvan::Bytes& bmp = made->bmp;
  if (bmp.size() < 54 || tolvan::get_u32(bmp, 18) != o.width ||
      tolvan::get_u32(bmp, 22) != o.height ||
      tolvan::get_u16(bmp, 28) != (o.colours == 256 ? 8 : 4)) {
    __builtin_trap();
  }
  if (made->logo.empty() || !formats::convert_logo_to_bmp(made->logo).error.empty()) {
    __builtin_trap();
  }
  return 0;
}
