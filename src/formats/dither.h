#pragma once
// Mapping an opaque picture onto a palette: the nearest colour for each pixel, with or
// without Floyd-Steinberg error diffusion (serpentine). Integer arithmetic only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formats/picture.h"
#include "formats/quantize.h"

namespace tolvan::formats {

enum class DitherMode { floyd_steinberg, none };

std::optional<DitherMode> parse_dither_mode(std::string_view text);

// One palette index per pixel, rows top-down. `shown` is what each entry looks like on the
// screen (the error is measured against it).
std::vector<std::uint8_t> map_to_palette(const Picture& picture, std::span<const Rgb> shown,
                                         DitherMode mode);

}  // namespace tolvan::formats
