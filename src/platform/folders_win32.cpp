#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files_win32.h"
#include "platform/folder_names.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace tolvan::platform {
namespace {

// Six characters for a fresh name; a clash is caught by CreateDirectoryW and a new draw tried.
std::wstring unique_suffix() {
  static unsigned long long state =
      GetTickCount64() * 0x9E3779B97F4A7C15ULL ^ GetCurrentProcessId();
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring out;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    out.push_back(kAlphabet[(state >> 33) % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)]);
  }
  return out;
}

// The user's temporary folder (%TMP%, %TEMP%, else the profile's), with its separator.
std::wstring temporary_folder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  return std::wstring(temp, length);
}

}  // namespace

// In the user's temporary folder (%TMP%, %TEMP%, else the profile's), which only the user may
// enter; the new folder inherits that.
std::optional<std::string> create_private_folder(const std::string& prefix) {
  const std::wstring temp = temporary_folder();
  if (temp.empty()) return std::nullopt;
  const std::wstring stem =
      wide_from_utf8(private_folder_stem(prefix, static_cast<long>(GetCurrentProcessId())));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = temp + stem + unique_suffix();
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      win32::track_private_folder(utf8_from_wide(name));
      return utf8_from_wide(name);
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

// The user's temporary folder is the user's own: every private folder in it is this user's.
int remove_stale_private_folders() {
  const std::wstring temp = temporary_folder();
  if (temp.empty()) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileW((temp + wide_from_utf8(kPrivateFolderStart) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::wstring> stale;
  do {
    // Only folders: never a link under the pattern's name.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      continue;
    const long pid = pid_of_private_folder(utf8_from_wide(found.cFileName));
    if (pid == 0) continue;
    const DWORD id = static_cast<DWORD>(pid);
    if (id != GetCurrentProcessId() && win32::process_running(id)) continue;
    stale.push_back(temp + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  int removed = 0;
  for (const std::wstring& folder : stale) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(folder), error);
    if (!error) ++removed;
  }
  return removed;
}

bool remove_folder(const std::string& path) {
  win32::release_private_folder(path);
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(wide_from_utf8(path)), error);
  return !error;
}

FolderState folder_state(const std::string& path) {
  const std::wstring wide = wide_from_utf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderState::not_a_folder;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return FolderState::not_empty;  // unreadable: never empty
  bool empty = true;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (empty && FindNextFileW(search, &found));
  FindClose(search);
  return empty ? FolderState::empty : FolderState::not_empty;
}

bool make_folder(const std::string& path) {
  return CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr) != 0;
}

// The folder stays open, shared for reading and writing but not for deleting, while the files
// are written: it can then be neither renamed nor removed, so its name keeps leading to it.
// Win32 has no create relative to an open folder; the files are created by their full names
// with CREATE_NEW, which never opens what is there (a link included).
struct OutputFolder::System {
  win32::Handle folder;
};

OutputFolder::OutputFolder(const std::string& path)
    : system_(std::make_unique<System>()), path_(path) {
  const std::wstring wide = wide_from_utf8(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  bool made = false;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!CreateDirectoryW(wide.c_str(), nullptr)) return;
    made = true;
    attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    opened_ = made ? Opened::cannot_create : Opened::link;
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    opened_ = made ? Opened::cannot_create : Opened::not_a_folder;
    return;
  }
  system_->folder = win32::Handle(CreateFileW(
      wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  win32::Identity id;
  if (!system_->folder.valid() || !win32::identity_of(system_->folder.get(), id) ||
      (id.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (id.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    opened_ = made ? Opened::cannot_create : Opened::link;
    return;
  }
  if (made) {
    opened_ = Opened::made;
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
  bool empty = search != INVALID_HANDLE_VALUE;  // unreadable: never empty
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") empty = false;
    } while (empty && FindNextFileW(search, &found));
    FindClose(search);
  }
  opened_ = empty ? Opened::empty : Opened::not_empty;
}

OutputFolder::~OutputFolder() = default;

bool OutputFolder::write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (!is_open() || name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  const std::wstring file = wide_from_utf8(path_ + "\\" + name);
  bool ok = false;
  {
    const win32::Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!h.valid()) return false;
    ok = win32::write_all(h.get(), bytes);
  }
  if (!ok) {
    const SystemErrorKept kept;  // the reason of the failure, not that of the clean-up
    DeleteFileW(file.c_str());
    return false;
  }
  written_.push_back(name);
  return true;
}

void OutputFolder::remove_made() {
  if (!is_open()) return;
  for (const std::string& name : written_) DeleteFileW(wide_from_utf8(path_ + "\\" + name).c_str());
  written_.clear();
  if (opened_ == Opened::made) {
    system_->folder.reset();
    RemoveDirectoryW(wide_from_utf8(path_).c_str());
  }
}

}  // namespace tolvan::platform
