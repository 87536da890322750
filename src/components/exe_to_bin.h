#pragma once
// The load image of a DOS executable: everything after its header. The header length is
// the paragraph count at offset 8 times 16; the size fields of the header are not used, so
// data appended to the executable is copied too.

#include <cstddef>
#include <string>

#include "lzh/bytes.h"

namespace tolvan::components {

// True when the bytes start with "MZ".
bool is_executable(lzh::ByteView bytes);

// The bytes after the executable's header; empty for a file that does not start with "MZ"
// or whose header reaches past its end.
lzh::Bytes exe_load_image(lzh::ByteView exe);

enum class ExeToBin {
  copied,       // done: the output holds the load image, or for an input that is no
                // executable it was emptied or kept (NotExecutable)
  empty,        // the executable holds no bytes; the output is not touched
  cannot_write  // the output cannot be written
};

// What to do with the output when the input does not start with "MZ".
enum class NotExecutable { empty_output, keep_output };

// Copies the load image of the executable `exe` (the file's bytes) into the file `out_path`.
ExeToBin exe_to_bin(lzh::ByteView exe, const std::string& out_path,
                    NotExecutable not_executable = NotExecutable::empty_output);

}  // namespace tolvan::components
