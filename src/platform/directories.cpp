/*
 * Examines and creates folders, and runs work inside a temporary one. run_in_scratch_folder
 * remembers the current directory, makes and enters a new folder, and uses one clean-up step for
 * both normal return and exceptions. That step relies on the current directory, which belongs to
 * the whole process, so its order matters.
 */
#include "platform/directories.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

namespace tolvan::platform {
namespace {

// Removes a folder and what it holds; symbolic links are removed, never followed.
void remove_tree(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // Following ".." would carry the recursion into the parent folder and delete its contents.
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

std::string current_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small, so it is doubled; other errors give an empty string,
    // which run_in_scratch_folder treats as failure.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

FolderState folder_state(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FolderState::missing;
  if (!S_ISDIR(st.st_mode)) return FolderState::not_a_folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return FolderState::not_empty;  // unreadable: never taken as empty
  FolderState state = FolderState::empty;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      state = FolderState::not_empty;
      break;
    }
  }
  ::closedir(dir);
  return state;
}

bool make_folder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

std::string absolute_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return current_directory() + "/" + path;
}

bool run_in_scratch_folder(const std::function<void()>& work) {
  const std::string home = current_directory();
  if (home.empty()) return false;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tolvan-XXXXXX";
  // mkdtemp replaces the X characters in place, so `folder` names the real directory from here on.
  if (::mkdtemp(folder.data()) == nullptr) return false;
  if (::chdir(folder.c_str()) != 0) {
    remove_tree(folder);
    return false;
  }
  // Temporary names are relative: they are removed while the scratch folder is current, so
  // that none of them can be taken for a file of the caller's directory later.
  const auto leave = [&] {
    remove_temporary_files();
    // Going back comes before remove_tree because a relative TMPDIR makes `folder` a path that
    // resolves from `home`.
    const bool back = ::chdir(home.c_str()) == 0;
    remove_tree(folder);
    return back;
  };
  try {
    work();
  } catch (...) {
    // The result is ignored here so that the exception from `work` is the one passed on.
    leave();
    throw;
  }
  // This throws instead of returning false, which would tell the caller that `work` had not run.
  if (!leave()) throw std::runtime_error("cannot return to the folder " + home);
  return true;
}

}  // namespace tolvan::platform
