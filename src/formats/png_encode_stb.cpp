// PNG writing through stb_image_write (Debian's libstb-dev, public domain or MIT): its own
// deflate, integer only, so the same pixels give the same file on every platform.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "formats/logo_preview.h"

namespace tolvan::formats {
namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Bytes encode_png(const Picture& picture) {
  std::vector<std::uint8_t> rgb(std::size_t{picture.width} * picture.height * 3);
  for (std::size_t i = 0, n = std::size_t{picture.width} * picture.height; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = picture.rgba[i * 4 + c];
  }
  Bytes out;
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  stbi_write_png_to_func(append, &out, w, h, 3, rgb.data(), w * 3);
  return out;
}

}  // namespace tolvan::formats
