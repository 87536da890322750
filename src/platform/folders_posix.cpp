#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files_posix.h"
#include "platform/folder_names.h"
#include "platform/folders.h"

namespace tolvan::platform {

namespace {

std::string temporary_directory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

std::optional<std::string> create_private_folder(const std::string& prefix) {
  std::string name =
      temporary_directory() + "/" + private_folder_stem(prefix, ::getpid()) + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
  posix::track_private_folder(name);
  return name;
}

int remove_stale_private_folders() {
  const std::string tmp = temporary_directory();
  DIR* dir = ::opendir(tmp.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const long pid = pid_of_private_folder(entry->d_name);
    if (pid == 0 || !posix::process_gone(pid)) continue;
    // Only a folder of this user's, as mkdtemp made it: never one of another user's, never
    // a link.
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      continue;
    }
    stale.push_back(tmp + "/" + entry->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& folder : stale) {
    std::error_code error;
    // remove_all removes a link inside as a link, never what it leads to.
    std::filesystem::remove_all(folder, error);
    if (!error) ++removed;
  }
  return removed;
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
