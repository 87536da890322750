#pragma once
// Writes the load image of a DOS executable file into a work file (formats/exe_load_image.h
// holds the conversion) and hands the load image on in memory.

#include <string>

#include "common/bytes.h"

namespace tolvan::components {

enum class ExeToBin {
  copied,       // done: the output holds the load image (empty for an input that is no
                // executable, with NotExecutable::empty_output)
  kept,         // the input is no executable and the output was left as it is
                // (NotExecutable::keep_output)
  empty,        // the executable holds no bytes; the output is not touched
  cannot_write  // the output cannot be written
};

// What to do with the output when the input does not start with "MZ".
enum class NotExecutable { empty_output, keep_output };

struct LoadImage {
  ExeToBin status = ExeToBin::empty;
  Bytes bytes;  // copied: what the output was given
};

// Copies the load image of the executable `exe` (the file's bytes) into the file `out_path`.
LoadImage exe_to_bin(ByteView exe, const std::string& out_path,
                     NotExecutable not_executable = NotExecutable::empty_output);

}  // namespace tolvan::components
