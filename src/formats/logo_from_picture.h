#pragma once
// From any picture to the 16- or 256-colour BMP that the logo conversion takes, made so
// that the conversion keeps every colour: the palette entries that the palette rules fix
// (dark 0, grey 7, blue 9, white 15, as the flags byte switches them) are held at exactly
// the colours the rules give them, and the other entries are chosen for the picture.

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "formats/dither.h"
#include "formats/logo_bitmap.h"
#include "formats/picture.h"
#include "formats/picture_fit.h"
#include "formats/quantize.h"

namespace tolvan::formats {

struct LogoOptions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned colours = 16;  // 16 or 256
  LogoMode mode = LogoMode::logo;
  // The image's logo flags byte; the EPA conversion is given it with bit 0 cleared, as the
  // add of a bitmap does.
  std::uint8_t flags = 0;
  FitMode fit = FitMode::scale;
  DitherMode dither = DitherMode::floyd_steinberg;
};

// The flags byte the add passes to the conversion for `mode`.
std::uint8_t conversion_flags(LogoMode mode, std::uint8_t image_flags);

// The entries held for a conversion: entry 0 is always black (the background of padding,
// transparency and a centred logo's margins), and the rules that the flags leave on add
// grey 7 (128, 128, 128), blue 9 (0, 0, 255) and white 15 (255, 255, 255).
std::vector<HeldEntry> held_logo_entries(LogoMode mode, unsigned colours, std::uint8_t image_flags);

// A 4- or 8-bit BMP (40-byte info header, palette at 54, rows bottom-up) of `indices`.
Bytes write_indexed_bmp(std::uint32_t width, std::uint32_t height, std::span<const Rgb> palette,
                        std::span<const std::uint8_t> indices);

struct MadeLogo {
  Bytes bmp;
  Bytes logo;  // what the conversion makes of `bmp` for the options' mode and flags
};

// The picture fitted to the options' size, quantised with the held entries, dithered, as a
// BMP the conversion takes. Errors: a colour count other than 16 or 256, a size of 0 or
// above the conversion's row buffer, a 256-colour width that is not a multiple of 8 (the
// conversion reads such rows at a multiple of 8), or the conversion's own refusal.
Result<MadeLogo> make_logo_bmp(const Picture& picture, const LogoOptions& options);

}  // namespace tolvan::formats
