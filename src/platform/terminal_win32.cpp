#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/console_win32.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"

namespace tolvan::platform {
namespace {

// The console's state before the program changed it. The console belongs to the shell the
// program was started from, so whatever is changed is changed back at exit.
struct SavedConsole {
  HANDLE output = INVALID_HANDLE_VALUE;
  UINT code_page = 0;
  DWORD mode = 0;
  std::atomic<bool> changed{false};
};
SavedConsole saved;

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

void restore_at_exit() {
  win32::restore_console();
}

}  // namespace

namespace win32 {

void prepare_console() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return;
  saved.output = out;
  saved.code_page = GetConsoleOutputCP();
  saved.mode = mode;
  saved.changed = true;
  std::atexit(restore_at_exit);
  // The program writes UTF-8; the console shows it as the characters it encodes.
  SetConsoleOutputCP(CP_UTF8);
  // Older consoles refuse virtual-terminal sequences; highlighting then stays off.
  SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void restore_console() {
  if (!saved.changed.exchange(false)) return;
  SetConsoleOutputCP(saved.code_page);
  SetConsoleMode(saved.output, saved.mode);
}

}  // namespace win32

// A console, not a pipe or a file. An output console also has to show escape codes: one
// that did not accept virtual-terminal sequences counts as no terminal, so highlighted text
// goes out plain there.
bool is_terminal(std::FILE* stream) {
  const HANDLE h = handle_of(stream);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (stream == stdin) return true;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console's characters are read as UTF-16, whatever its code page, so that a typed name
// outside ASCII arrives whole.
ConsoleLine read_console_line(std::FILE* stream) {
  ConsoleLine out;
  const HANDLE h = handle_of(stream);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return out;
  out.console = true;
  std::wstring line;
  bool any = false;
  for (;;) {
    wchar_t ch = 0;
    DWORD got = 0;
    if (!ReadConsoleW(h, &ch, 1, &got, nullptr) || got == 0) break;
    any = true;
    if (ch == L'\n') break;
    // Ctrl-Z at the start of a line is the console's end of input.
    if (ch == 0x1A && line.empty()) {
      any = false;
      break;
    }
    line.push_back(ch);
  }
  if (!any) return out;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  out.text = utf8_from_wide(line);
  return out;
}

}  // namespace tolvan::platform
