#pragma once
// Whether a standard stream is a terminal.

#include <cstdio>
#include <optional>
#include <string>

namespace tolvan::platform {

bool is_terminal(std::FILE* stream);

// A line typed on a console that hands out characters rather than UTF-8 bytes (the Windows
// console), given as UTF-8 without its line end; `text` is empty at the end of the input.
// For every other stream `console` is false and the caller reads the bytes itself.
struct ConsoleLine {
  bool console = false;
  std::optional<std::string> text;
};
ConsoleLine read_console_line(std::FILE* stream);

}  // namespace tolvan::platform
