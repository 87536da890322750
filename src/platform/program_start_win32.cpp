#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/console_win32.h"
#include "platform/program_start.h"
#include "platform/wide_text.h"

namespace tolvan::platform {
namespace {

// The environment block: "NAME=value" strings one after another, an empty one at the end.
std::vector<std::string> environment_strings() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    out.push_back(utf8_from_wide(entry));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

}  // namespace

// Windows keeps the command line and the environment as UTF-16; main's char strings are in
// the ANSI code page, which cannot hold every file name. Both are taken again, wide, and
// turned into UTF-8, the one encoding the rest of the program knows.
ProgramStart start_program(int argc, char** argv, char** envp) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  win32::prepare_console();

  ProgramStart start;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) start.arguments.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
  } else {
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) start.arguments.emplace_back(argv[i]);
  }
  start.environment = environment_strings();
  if (start.environment.empty()) {
    for (char** e = envp; e != nullptr && *e != nullptr; ++e) start.environment.emplace_back(*e);
  }
  return start;
}

}  // namespace tolvan::platform
