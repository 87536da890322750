#pragma once
// What both systems' file code shares above their system calls (not part of the interface):
// the bounded whole-file read and the read results that carry only a status.

#include <cstdint>
#include <functional>

#include "platform/files.h"

namespace tolvan::platform {

// A read that gives only a status (and, for too_large, the size found).
FileContents with_status(ReadStatus status, std::uint64_t size = 0);

// Reads one chunk into the buffer: the bytes read, 0 at the end, a negative number on an
// error (a read cut short by a signal is retried by the reader itself).
using ChunkReader = std::function<long long(std::uint8_t* buffer, std::size_t size)>;

// Reads an open regular file of `size` bytes (as its status gives it) from where `read`
// stands to its end, when `size` is at most `limit`. A file that grows past the limit while
// it is read is refused as too large with the size read so far: a writer that keeps
// appending cannot make the read take more memory than the limit.
FileContents read_bounded(std::uint64_t size, std::uint64_t limit, const ChunkReader& read);

}  // namespace tolvan::platform
