// PNG, JPEG and GIF through stb_image (Debian's libstb-dev, public domain or MIT), the one
// decoder set that builds from the same source for Linux and Windows. Its SIMD paths are
// off, so both builds run the same integer code and give the same pixels.
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_SIMD
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_MAX_DIMENSIONS (1 << 16)  // larger ones are refused after stbi_info, by size
// What the decoder allocates starts zeroed: a damaged file can make it read parts of its
// state it never wrote, which then hold zeros, the same on every run, not stale memory.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb_image.h>

#include <cstring>
#include <memory>
#include <string>

#include "formats/picture_decode.h"

namespace tolvan::formats {

Result<Picture> decode_with_stb(ByteView file, const char* kind) {
  const auto size = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(file.data(), size, &w, &h, &channels) == 0) {
    return Error{std::string(kind) + ": damaged or cut short"};
  }
  if (w <= 0 || h <= 0) return Error{std::string(kind) + ": no pixels"};
  if (static_cast<std::uint32_t>(w) > kMaxPictureSide ||
      static_cast<std::uint32_t>(h) > kMaxPictureSide) {
    return Error{std::string(kind) + ": " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels, more than 4096 x 4096"};
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(file.data(), size, &w, &h, &channels, 4), stbi_image_free);
  if (!pixels) {
    return Error{std::string(kind) + ": damaged or cut short (" + stbi_failure_reason() + ")"};
  }
  Picture p;
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(h);
  p.rgba.resize(std::size_t{p.width} * p.height * 4);
  std::memcpy(p.rgba.data(), pixels.get(), p.rgba.size());
  return p;
}

}  // namespace tolvan::formats
