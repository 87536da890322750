#pragma once
// Conversion between Windows BMP files and the logo bitmap format of the OEM and EPA logo
// components.
//
// Logo bitmap: "ORBM", width W' (u16), height H' (u16), H' rows of C bytes (the top row
// first), "RGB " and the palette in 6-bit values. 16 colours: C = W' rounded up to a multiple
// of 8, halved; a row is four bit planes of C / 4 bytes (plane k holds bit k of each pixel's
// index, the leftmost pixel in the most significant bit); the palette is 16 x (blue, green,
// red). 256 colours: C = W' rounded up to a multiple of 8, one index byte per pixel; the
// palette is 256 x (red, green, blue).

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace tolvan::formats {

// EPA conversion keeps the picture's size; logo conversion centres 256-colour pictures on a
// 640 x 480 screen and stamps the footer strip into them.
enum class LogoMode : int { epa = 0, logo = 1 };

// Bits of the logo flags byte. A set bit switches a palette rule or the footer strip off.
inline constexpr std::uint8_t kLogoFlagNoStrip = 0x01;  // also the 16-colour grey and white rules
inline constexpr std::uint8_t kLogoFlagNoGrey = 0x10;   // entry 7
inline constexpr std::uint8_t kLogoFlagNoWhite = 0x20;  // entry 15
inline constexpr std::uint8_t kLogoFlagNoDark = 0x40;   // entry 0
inline constexpr std::uint8_t kLogoFlagNoBlue = 0x80;   // entry 9

inline constexpr int kLogo16Colours = 1;
inline constexpr int kLogo256Colours = 16;

// Rows are converted in a buffer of this size, so a row of C bytes is at most this long.
inline constexpr std::size_t kLogoRowBufferBytes = 3216;

struct LogoConversion {
  // kLogo16Colours or kLogo256Colours with `logo` set; 0 when the colour depth is neither 4
  // nor 8 bits per pixel (the caller reports the unsupported colours) or on an error.
  int result = 0;
  Bytes logo;
  // Non-empty when the BMP cannot be converted (cut short, no pixels, rows wider than the row
  // buffer): one line saying why, for the caller to print. Checked before `result`.
  std::string error;
};

// Converts a 16- or 256-colour BMP into a logo bitmap. Only the first 32 bytes are taken as
// header (pixel-data offset, width, height, bits per pixel as 16-bit fields); the palette is
// read at offset 54; rows are read bottom-up, C bytes per row (W bytes per row for a centred
// logo), which is the BMP row stride except for 256-colour widths that are not a multiple of
// 8. Every pixel of the picture must be present in the file; bytes read past its end (row
// padding, the longer 256-colour rows) read as 0.
LogoConversion convert_bmp_to_logo(ByteView bmp, LogoMode mode, std::uint8_t flags);

struct BmpConversion {
  Bytes bmp;
  // Non-empty when the input cannot be a logo bitmap (shorter than its header, rows or
  // palette): one line saying why; `bmp` is then empty and the input should be kept as it is.
  std::string error;
};

// Converts a logo bitmap back into a 4- or 8-bit BMP with a 40-byte info header. The picture
// has 256 colours when "RGB " (any letter case) follows its 256-colour rows, 16 otherwise.
// BMP rows are the logo's rows of C bytes, bottom-up.
BmpConversion convert_logo_to_bmp(ByteView logo);

}  // namespace tolvan::formats
