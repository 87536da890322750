#include "components/exe_to_bin.h"

#include "platform/files.h"

namespace tolvan::components {
namespace {

constexpr std::size_t kHeaderParagraphs = 8;
constexpr std::size_t kParagraph = 16;

}  // namespace

bool is_executable(lzh::ByteView bytes) {
  return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

lzh::Bytes exe_load_image(lzh::ByteView exe) {
  if (!is_executable(exe)) return {};
  const std::size_t header = lzh::get_u16(exe, kHeaderParagraphs) * kParagraph;
  const lzh::ByteView image = lzh::slice(exe, header, exe.size());
  return {image.begin(), image.end()};
}

ExeToBin exe_to_bin(lzh::ByteView exe, const std::string& out_path, NotExecutable not_executable) {
  if (exe.empty()) return ExeToBin::empty;
  if (!is_executable(exe) && not_executable == NotExecutable::keep_output) {
    return ExeToBin::copied;
  }
  return platform::write_file(out_path, exe_load_image(exe)) ? ExeToBin::copied
                                                             : ExeToBin::cannot_write;
}

}  // namespace tolvan::components
