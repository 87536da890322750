#include "report/logo_picture.h"

#include "common/fatal.h"
#include "formats/logo_bitmap.h"
#include "lzh/decoder.h"
#include "lzh/member_header.h"
#include "platform/format.h"

namespace tolvan::report {
namespace {

// The largest logo a board can show is far below this (640 x 480 at one byte per pixel is
// 300 KB); a member claiming more is not expanded, so a damaged size field cannot make the
// report decode gigabytes.
constexpr std::uint32_t kMaxPictureData = 16u << 20;

}  // namespace

LogoPicture logo_picture(ByteView member) {
  LogoPicture picture;
  const std::uint32_t claimed = get_u32(member, lzh::member_field::kOriginalSize);
  if (claimed > kMaxPictureData) {
    picture.error = platform::format("the member claims %u bytes, too many for a logo", claimed);
    return picture;
  }
  lzh::DecodeResult decoded;
  try {
    decoded = lzh::thread_decoder().decode_member(member);
  } catch (const FatalError& error) {
    picture.error = platform::format("the member cannot be decoded: %s", error.what());
    return picture;
  }
  if (decoded.unknown_method) {
    picture.error =
        platform::format("the member's method (%u) cannot be decoded", decoded.method_code);
    return picture;
  }
  if (decoded.fatal_message) {
    picture.error =
        platform::format("the member cannot be decoded: %s", decoded.fatal_message->c_str());
    return picture;
  }
  formats::BmpConversion converted = formats::convert_logo_to_bmp(decoded.data);
  if (!converted.error.empty()) {
    picture.error = "no logo bitmap: " + converted.error;
    return picture;
  }
  picture.bmp = std::move(converted.bmp);
  picture.width = get_u32(picture.bmp, 18);
  picture.height = get_u32(picture.bmp, 22);
  picture.bits_per_pixel = get_u16(picture.bmp, 28);
  return picture;
}

}  // namespace tolvan::report
