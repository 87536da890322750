#include "formats/picture_decode.h"

#include <cstring>

namespace tolvan::formats {

const char* const kPictureKinds = "PNG, JPEG, GIF or BMP";

namespace {

bool starts_with(ByteView f, const char* magic, std::size_t n) {
  return f.size() >= n && std::memcmp(f.data(), magic, n) == 0;
}

}  // namespace

Result<Picture> decode_picture(ByteView file) {
  if (file.size() > kMaxPictureFileBytes) {
    return Error{std::to_string(file.size()) + " bytes, more than the 16 MB a picture may have"};
  }
  if (starts_with(file, "\x89PNG\r\n\x1a\n", 8)) return decode_with_stb(file, "PNG");
  if (starts_with(file, "\xFF\xD8\xFF", 3)) return decode_with_stb(file, "JPEG");
  if (starts_with(file, "GIF87a", 6) || starts_with(file, "GIF89a", 6)) {
    return decode_with_stb(file, "GIF");
  }
  if (starts_with(file, "BM", 2)) return decode_bmp(file);
  return Error{std::string("not a ") + kPictureKinds + " picture"};
}

}  // namespace tolvan::formats
