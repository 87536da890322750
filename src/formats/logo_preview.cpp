#include "formats/logo_preview.h"

#include "formats/logo_bitmap.h"
#include "formats/picture_decode.h"
#include "formats/quantize.h"

namespace tolvan::formats {

Result<Picture> logo_shown_pixels(ByteView logo) {
  // The logo's own BMP (as an extract makes it) holds each 6-bit value times 4.
  const BmpConversion bmp = convert_logo_to_bmp(logo);
  if (!bmp.error.empty()) return Error{bmp.error};
  Result<Picture> p = decode_bmp(bmp.bmp);
  if (!p) return p;
  for (std::size_t i = 0; i < p->rgba.size(); ++i) {
    if (i % 4 != 3) p->rgba[i] = expand6(p->rgba[i] >> 2u);
  }
  return p;
}

Result<Bytes> logo_preview_png(ByteView logo) {
  const Result<Picture> p = logo_shown_pixels(logo);
  if (!p) return p.error();
  return encode_png(*p);
}

}  // namespace tolvan::formats
