#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files_posix.h"
#include "platform/folders.h"

namespace tolvan::platform {

std::optional<std::string> create_private_folder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
  posix::track_private_folder(name);
  return name;
}

bool remove_folder(const std::string& path) {
  posix::release_private_folder(path);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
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
  return ::mkdir(path.c_str(), 0777) == 0;
}

}  // namespace tolvan::platform
