/*
 * Extracts an executable's load image in memory, writes it out, and returns the bytes only when
 * that write succeeded.
 */
#include "components/exe_to_bin.h"

#include "formats/exe_load_image.h"
#include "platform/files.h"

namespace tolvan::components {

LoadImage exe_to_bin(ByteView exe, const std::string& out_path, NotExecutable not_executable) {
  // Tested first, so an empty input gives `empty` even with keep_output.
  if (exe.empty()) return {ExeToBin::empty, {}};
  if (!formats::is_executable(exe) && not_executable == NotExecutable::keep_output) {
    return {ExeToBin::kept, {}};
  }
  LoadImage image{ExeToBin::copied, formats::exe_load_image(exe)};
  if (!platform::write_file(out_path, image.bytes)) return {ExeToBin::cannot_write, {}};
  return image;
}

}  // namespace tolvan::components
