/*
 * Reads a file chunk by chunk under a size limit, and builds the results that carry only a status.
 */
#include "platform/bounded_read.h"

namespace tolvan::platform {

FileContents with_status(ReadStatus status, std::uint64_t size) {
  FileContents out;
  out.status = status;
  out.size = size;
  return out;
}

FileContents read_bounded(std::uint64_t size, std::uint64_t limit, const ChunkReader& read) {
  if (size > limit) return with_status(ReadStatus::too_large, size);
  FileContents out;
  out.bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t chunk[65536];
  for (;;) {
    const long long n = read(chunk, sizeof chunk);
    if (n < 0) return with_status(ReadStatus::failed);
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    if (out.bytes.size() > limit) return with_status(ReadStatus::too_large, out.bytes.size());
  }
  // The size given by the caller only refuses early and reserves space; the size reported is the
  // count of bytes really read.
  out.size = out.bytes.size();
  out.status = ReadStatus::ok;
  return out;
}

}  // namespace tolvan::platform
