#pragma once
// Writes the load image of a DOS executable file into a work file (formats/exe_load_image.h
// holds the conversion).

#include <string>

#include "common/bytes.h"

namespace tolvan::components {

enum class ExeToBin {
  copied,       // done: the output holds the load image, or for an input that is no
                // executable it was emptied or kept (NotExecutable)
  empty,        // the executable holds no bytes; the output is not touched
  cannot_write  // the output cannot be written
};

// What to do with the output when the input does not start with "MZ".
enum class NotExecutable { empty_output, keep_output };

// Copies the load image of the executable `exe` (the file's bytes) into the file `out_path`.
ExeToBin exe_to_bin(ByteView exe, const std::string& out_path,
                    NotExecutable not_executable = NotExecutable::empty_output);

}  // namespace tolvan::components
