/*
 * Moves whole streams in and out of memory, reporting failure through a status or a bool.
 */
#include "platform/standard_streams.h"

namespace tolvan::platform {

FileContents read_stream(std::FILE* stream, std::uint64_t limit) {
  FileContents out;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, stream);
    out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    // Checked after each chunk, so memory stays within one chunk of the limit; exactly `limit`
    // bytes still pass.
    if (out.bytes.size() > limit) {
      out.size = out.bytes.size();
      out.bytes.clear();
      out.status = ReadStatus::too_large;
      return out;
    }
    // A short read means end or error; ferror below tells which.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(stream)) {
    out.bytes.clear();
    out.status = ReadStatus::failed;
    return out;
  }
  out.size = out.bytes.size();
  out.status = ReadStatus::ok;
  return out;
}

bool write_stream(std::FILE* stream, ByteView bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    return false;
  }
  // Buffered bytes may fail only when flushed.
  return std::fflush(stream) == 0 && !std::ferror(stream);
}

}  // namespace tolvan::platform
