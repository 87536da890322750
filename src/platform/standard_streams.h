#pragma once
// Standard input and output as files: a command line may name "-" for an image or a
// component to read, or for a file to write.

#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "platform/files.h"

namespace tolvan::platform {

// The name that stands for standard input or output.
inline constexpr const char* kStandardStream = "-";

// Reads the stream to its end, at most `limit` bytes: status ok with the bytes, too_large
// (with `size` the bytes read so far) when it holds more, failed on a read error.
FileContents read_stream(std::FILE* stream, std::uint64_t limit);

// Writes the bytes and flushes; false on any failure.
bool write_stream(std::FILE* stream, ByteView bytes);

}  // namespace tolvan::platform
