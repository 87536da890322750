#pragma once
// A logo bitmap as the screen shows it: its pixels through its palette of 6-bit values
// (63 is full brightness), as RGBA pixels or as a PNG file.

#include "common/bytes.h"
#include "common/result.h"
#include "formats/picture.h"

namespace tolvan::formats {

// The logo's pixels; errors when `logo` is no logo bitmap (see convert_logo_to_bmp).
Result<Picture> logo_shown_pixels(ByteView logo);

// An 8-bit RGB PNG of the picture (alpha dropped); the same bytes on every platform.
Bytes encode_png(const Picture& picture);

// encode_png of logo_shown_pixels.
Result<Bytes> logo_preview_png(ByteView logo);

}  // namespace tolvan::formats
