#pragma once
// Bringing a picture to a logo's size: transparency composed over black, then scaled
// (area averaging, integer arithmetic), padded or cropped.

#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/picture.h"

namespace tolvan::formats {

enum class FitMode {
  scale,  // the whole picture, aspect ratio kept, black bars where it does not fill
  pad,    // unscaled, centred; black around it, cut where it is larger
  crop,   // fills the size, aspect ratio kept, the middle part kept
};

std::optional<FitMode> parse_fit_mode(std::string_view text);

// Scales `from` to `width` x `height` with area averaging: every output pixel is the mean
// of the source area it covers (exact for reductions, pixel blending for enlargements).
Picture resize_picture(const Picture& from, std::uint32_t width, std::uint32_t height);

// The picture at `width` x `height`, every pixel opaque (alpha composed over black).
Picture fit_picture(const Picture& from, std::uint32_t width, std::uint32_t height, FitMode mode);

}  // namespace tolvan::formats
