/*
 * Recognises a DOS executable by its first two bytes and copies out what follows its header.
 */
#include "formats/exe_load_image.h"

namespace tolvan::formats {
namespace {

constexpr std::size_t kHeaderParagraphs = 8;
constexpr std::size_t kParagraph = 16;

}  // namespace

bool is_executable(ByteView bytes) {
  return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

Bytes exe_load_image(ByteView exe) {
  if (!is_executable(exe)) return {};
  // A count of 32 paragraphs, for example, starts the image at byte 512.
  const std::size_t header = get_u16(exe, kHeaderParagraphs) * kParagraph;
  const ByteView image = slice(exe, header, exe.size());
  return {image.begin(), image.end()};
}

}  // namespace tolvan::formats
