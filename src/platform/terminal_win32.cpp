#include <io.h>
#include <windows.h>

#include "platform/terminal.h"

namespace tolvan::platform {

// A console, not a pipe or a file. For output it also has to show escape codes: the
// console is asked to interpret virtual-terminal sequences, and one that does not accept
// them (older Windows) counts as no terminal, so highlighted text goes out plain.
bool is_terminal(std::FILE* stream) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (stream == stdin) return true;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tolvan::platform
