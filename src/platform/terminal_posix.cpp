#include <unistd.h>

#include "platform/terminal.h"

namespace tolvan::platform {

bool is_terminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

// A POSIX terminal hands out the bytes typed, UTF-8 included.
ConsoleLine read_console_line(std::FILE*) {
  return {};
}

}  // namespace tolvan::platform
