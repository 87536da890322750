// Private folders on Windows: a fresh folder in the user's temporary directory (%TEMP%,
// which only that user and the administrators can enter), through std::filesystem.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/folders.h"
#include "platform/temporary_files.h"

namespace tolvan::platform {

std::optional<std::string> create_private_folder(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08lX%08X", GetCurrentProcessId(), random());
    const std::filesystem::path folder = base / (prefix + suffix);
    if (std::filesystem::create_directory(folder, error)) return folder.string();
    if (error) return std::nullopt;  // not merely taken
  }
  return std::nullopt;
}

bool remove_folder(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

bool run_in_private_folder(const std::string& prefix, const std::function<void()>& work) {
  std::error_code error;
  const std::filesystem::path home = std::filesystem::current_path(error);
  if (error) return false;
  const auto folder = create_private_folder(prefix);
  if (!folder) return false;
  std::filesystem::current_path(*folder, error);
  if (error) {
    remove_folder(*folder);
    return false;
  }
  // Temporary names are relative: they are removed while the private folder is current, so
  // that none of them can be taken for a file of the caller's directory later.
  const auto leave = [&] {
    remove_temporary_files();
    std::error_code back;
    std::filesystem::current_path(home, back);
    remove_folder(*folder);
    return !back;
  };
  try {
    work();
  } catch (...) {
    leave();
    throw;
  }
  if (!leave()) throw std::runtime_error("cannot return to the folder " + home.string());
  return true;
}

FolderState folder_state(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return FolderState::missing;
  if (!std::filesystem::is_directory(status)) return FolderState::not_a_folder;
  const std::filesystem::directory_iterator it(path, error);
  if (error) return FolderState::not_empty;  // unreadable: never taken as empty
  return it == std::filesystem::directory_iterator() ? FolderState::empty : FolderState::not_empty;
}

bool make_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::create_directory(path, error);
}

}  // namespace tolvan::platform
