#include "formats/picture_decode.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tolvan::formats {

const char* const kPictureKinds = "PNG, JPEG, GIF or BMP";

namespace {

bool starts_with(ByteView f, const char* magic, std::size_t n) {
  return f.size() >= n && std::memcmp(f.data(), magic, n) == 0;
}

// The length of the first PNG chunk before "IEND" whose length runs past the end of the file,
// or 0 when every chunk fits. The decoder would set aside that length (up to 2 GB, doubling
// its buffer) before it found that the bytes are not there.
std::uint32_t png_chunk_past_the_end(ByteView f) {
  std::size_t at = 8;
  while (f.size() - at >= 8) {
    const std::uint32_t length = std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 |
                                 std::uint32_t{f[at + 2]} << 8 | f[at + 3];
    const std::size_t left = f.size() - at - 8;
    if (length > left) return length;
    if (std::memcmp(f.data() + at + 4, "IEND", 4) == 0) return 0;
    if (left - length < 4) return 0;  // no room for its check sum: the decoder says so
    at += 8 + std::size_t{length} + 4;
  }
  return 0;
}

}  // namespace

Result<Picture> decode_picture(ByteView file) {
  if (file.size() > kMaxPictureFileBytes) {
    return Error{std::to_string(file.size()) + " bytes, more than the 16 MB a picture may have"};
  }
  if (starts_with(file, "\x89PNG\r\n\x1a\n", 8)) {
    if (const std::uint32_t length = png_chunk_past_the_end(file); length != 0) {
      return Error{"PNG: damaged or cut short (a chunk of " + std::to_string(length) +
                   " bytes runs past the end of the file)"};
    }
    return decode_with_stb(file, "PNG");
  }
  if (starts_with(file, "\xFF\xD8\xFF", 3)) return decode_with_stb(file, "JPEG");
  if (starts_with(file, "GIF87a", 6) || starts_with(file, "GIF89a", 6)) {
    return decode_with_stb(file, "GIF");
  }
  if (starts_with(file, "BM", 2)) return decode_bmp(file);
  return Error{std::string("not a ") + kPictureKinds + " picture"};
}

}  // namespace tolvan::formats
