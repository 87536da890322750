// The run's temporary files on Windows, and the clean-up when the console asks the program
// to stop (Ctrl-C, Ctrl-Break, the window closed, log-off, shut-down).
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/console_win32.h"
#include "platform/files_win32.h"
#include "platform/temporary_files.h"
#include "platform/wide_text.h"

namespace tolvan::platform {
namespace {

constexpr const char* kPattern = ".tolvan-";  // then the pid, '-', six characters

// The console handler runs on a thread of its own, so the names and the deferral count
// are shared under one mutex.
struct Shared {
  std::mutex mutex;
  std::condition_variable undeferred;
  std::vector<std::string> names;
  std::vector<std::string> folders;
  int deferred_depth = 0;
};

Shared& shared() {
  static Shared* s = new Shared;  // never destroyed: the handler may run during exit
  return *s;
}

void remove_names(std::vector<std::string>& names) {
  for (const auto& name : names) DeleteFileW(wide_from_utf8(name).c_str());
  names.clear();
}

// Exit statuses as the POSIX build gives them for SIGINT, SIGHUP and SIGTERM.
DWORD status_for(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return 128 + 2;
    case CTRL_CLOSE_EVENT:
      return 128 + 1;
    default:
      return 128 + 15;
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  Shared& s = shared();
  std::unique_lock lock(s.mutex);
  // A write-back under way is finished first; then no new one can start.
  s.undeferred.wait(lock, [&] { return s.deferred_depth == 0; });
  remove_names(s.names);
  for (const auto& folder : s.folders) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(wide_from_utf8(folder)), error);
  }
  win32::restore_console();
  // Like _exit: no exit handlers and no stream flushing on this thread while the main
  // thread may be inside them.
  TerminateProcess(GetCurrentProcess(), status_for(event));
  return TRUE;
}

void remove_temporaries_at_exit() {
  remove_temporary_files();
}

// Six characters for a fresh name; a clash is caught by CREATE_NEW and a new draw tried.
std::string unique_suffix() {
  static unsigned long long state =
      GetTickCount64() * 6364136223846793005ULL ^ GetCurrentProcessId();
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    out.push_back(kAlphabet[(state >> 33) % (sizeof kAlphabet - 1)]);
  }
  return out;
}

// The pid in a name of the tool's pattern; 0 when the name is not one.
DWORD pid_of_temporary(const std::string& name) {
  const std::string prefix = kPattern;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  std::size_t p = prefix.size();
  unsigned long long pid = 0;
  const std::size_t digits = p;
  while (p < name.size() && name[p] >= '0' && name[p] <= '9') {
    pid = pid * 10 + static_cast<unsigned>(name[p] - '0');
    if (pid > 0xFFFFFFFFULL) return 0;
    ++p;
  }
  if (p == digits || p >= name.size() || name[p] != '-' || name.size() - p - 1 != 6) return 0;
  return static_cast<DWORD>(pid);
}

}  // namespace

namespace win32 {

Handle open_temporary_file(const std::string& beside, std::string& name) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_temporaries_at_exit); });
  // A console event between creating the file and tracking it must not leave it behind.
  TerminationDeferred defer;
  const std::string stem =
      folder_of(beside) + "\\" + kPattern + std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + unique_suffix();
    // CREATE_NEW never opens what is already there, a link included.
    // DELETE lets the write-back rename the file through this handle.
    Handle h(CreateFileW(wide_from_utf8(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.valid()) {
      Shared& s = shared();
      std::lock_guard lock(s.mutex);
      s.names.push_back(name);
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return Handle();
}

void track_private_folder(const std::string& path) {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  s.folders.push_back(path);
}

void release_private_folder(const std::string& path) {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  std::erase(s.folders, path);
}

}  // namespace win32

std::string create_temporary_file(const std::string& beside) {
  std::string name;
  win32::Handle h = win32::open_temporary_file(beside, name);
  if (!h.valid()) return {};
  return name;
}

void release_temporary_file(const std::string& name) {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  std::erase(s.names, name);
}

void remove_temporary_files() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  remove_names(s.names);
}

int remove_stale_temporaries(const std::string& folder) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = wide_from_utf8(folder + "\\" + kPattern + "*");
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::string name = utf8_from_wide(found.cFileName);
    const DWORD pid = pid_of_temporary(name);
    if (pid == 0) continue;
    // Only plain files: a folder or a link under the pattern's name is left alone.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    const std::string path = folder + "\\" + name;
    {
      Shared& s = shared();
      std::lock_guard lock(s.mutex);
      if (std::find(s.names.begin(), s.names.end(), path) != s.names.end()) continue;
    }
    // A name with this process's own id comes from an earlier process that had the id.
    if (pid != GetCurrentProcessId() && win32::process_running(pid)) continue;
    if (DeleteFileW(wide_from_utf8(path).c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

void install_termination_cleanup() {
  shared();
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

TerminationDeferred::TerminationDeferred() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  ++s.deferred_depth;
}

TerminationDeferred::~TerminationDeferred() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  if (--s.deferred_depth == 0) s.undeferred.notify_all();
}

}  // namespace tolvan::platform
