#pragma once
// The load image of a DOS executable: everything after its header. The header length is
// the paragraph count at offset 8 times 16; the size fields of the header are not used, so
// data appended to the executable is copied too.

#include "common/bytes.h"

namespace tolvan::formats {

// True when the bytes start with "MZ".
bool is_executable(ByteView bytes);

// The bytes after the executable's header; empty for a file that does not start with "MZ"
// or whose header reaches past its end.
Bytes exe_load_image(ByteView exe);

}  // namespace tolvan::formats
