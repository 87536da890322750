// Test launcher for the Windows build: run_as.exe PROGRAM NAME [ARGUMENTS...] starts PROGRAM
// with NAME as its argument 0 and the arguments after it, the way a command prompt starts a
// program typed by name, waits for it and exits with its status. Standard input, output and
// error are handed on unchanged. Under wine, a program started from Linux always sees its
// full Windows path as argument 0; the CLI tests need the name they gave.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// One argument quoted so that the C runtime and CommandLineToArgvW read it back unchanged.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(ch);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

int wmain() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) return 125;
  std::wstring command_line;
  for (int i = 2; i < count; ++i) {
    if (i > 2) command_line.push_back(L' ');
    command_line += quoted(args[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Under wine on a loaded machine a start now and then fails for a moment (the server is busy
  // with the other cases' processes); a few tries a moment apart tell that from a real failure.
  PROCESS_INFORMATION process{};
  DWORD error = 0;
  bool started = false;
  for (DWORD attempt = 1; attempt <= 5 && !started; ++attempt) {
    started = CreateProcessW(args[1], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process) != 0;
    if (!started) {
      error = GetLastError();
      Sleep(200 * attempt);
    }
  }
  if (!started) {
    std::fwprintf(stderr, L"run_as: cannot start %ls: error %lu\n", args[1],
                  static_cast<unsigned long>(error));
    return 126;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
