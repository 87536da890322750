/*
 * Makes, finds and removes folders through POSIX calls, in two ways. Private work folders are
 * handled by path: creation puts the process id in the name and tracks the folder, and the stale
 * sweep reads that id back to find leftovers. An output folder is handled by descriptor: the
 * constructor opens the parent and then the folder, and writing and clean-up go through those two
 * descriptors, whatever happens to the path meanwhile. Writing needs a folder found empty or newly
 * made.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files_posix.h"
#include "platform/folder_names.h"
#include "platform/folders.h"
#include "platform/system_error.h"

namespace tolvan::platform {

namespace {

std::string temporary_directory() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

std::optional<std::string> create_private_folder(const std::string& prefix) {
  std::string name =
      temporary_directory() + "/" + private_folder_stem(prefix, ::getpid()) + "XXXXXX";
  // mkdtemp replaces the six X in `name` itself, so from here on `name` is the real path.
  if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
  posix::track_private_folder(name);
  return name;
}

int remove_stale_private_folders() {
  const std::string tmp = temporary_directory();
  DIR* dir = ::opendir(tmp.c_str());
  if (dir == nullptr) return 0;
  // Collected first and removed after closedir, so the directory is not changed while readdir
  // walks it.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const long pid = pid_of_private_folder(entry->d_name);
    if (pid == 0 || !posix::process_gone(pid)) continue;
    // Only a folder of this user's, as mkdtemp made it: never one of another user's, never
    // a link.
    struct stat st {};
    // mkdtemp makes mode 0700, where & 077 gives 0; a folder of mode 0755 gives 055 and is passed
    // over.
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
    // A folder that fails is left out of the count, and the loop goes on with the next.
    if (!error) ++removed;
  }
  return removed;
}

bool remove_folder(const std::string& path) {
  // Tracking ends before the removal, so a folder that cannot be removed whole is no longer
  // tracked either.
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
  // False for a folder that already exists, too; the umask narrows 0777.
  return ::mkdir(path.c_str(), 0777) == 0;
}

struct OutputFolder::System {
  int parent = -1;  // the folder that holds it, for its removal
  int fd = -1;      // the folder itself
  std::string leaf;
  ~System() {
    if (fd >= 0) ::close(fd);
    if (parent >= 0) ::close(parent);
  }
};

namespace {

// True when the open folder holds nothing (an unreadable one counts as not empty).
bool is_empty(int fd) {
  // closedir also closes the descriptor under it, so the listing runs on a duplicate and the
  // caller's `fd` stays open.
  const int listed = ::dup(fd);
  if (listed < 0) return false;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

OutputFolder::OutputFolder(const std::string& path)
    : system_(std::make_unique<System>()), path_(path) {
  System& sys = *system_;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  sys.leaf = posix::name_of(trimmed);
  sys.parent = ::open(posix::folder_of(trimmed).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A parent that may be entered but not listed refuses O_RDONLY; O_PATH needs no read permission
  // and still serves as the base of the calls below.
  if (sys.parent < 0 && errno == EACCES) {
    sys.parent = ::open(posix::folder_of(trimmed).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (sys.parent < 0) return;
  struct stat st {};
  bool made = false;
  if (::fstatat(sys.parent, sys.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // If another process makes the name after the look, mkdirat fails and the state stays
    // cannot_create, so `made` is true only for a folder created here.
    if (errno != ENOENT || ::mkdirat(sys.parent, sys.leaf.c_str(), 0777) != 0) return;
    made = true;
    if (::fstatat(sys.parent, sys.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  }
  if (S_ISLNK(st.st_mode)) {
    opened_ = made ? Opened::cannot_create : Opened::link;
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    opened_ = made ? Opened::cannot_create : Opened::not_a_folder;
    return;
  }
  // O_NOFOLLOW: a link put under the name since the look is not followed either; the folder
  // opened must be the one looked at (and, when it was made, the one made).
  sys.fd = ::openat(sys.parent, sys.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  if (sys.fd < 0 || ::fstat(sys.fd, &opened) != 0 || !posix::same_inode(opened, st)) {
    opened_ = made ? Opened::cannot_create : Opened::link;
    return;
  }
  if (made) {
    opened_ = Opened::made;
    return;
  }
  opened_ = is_empty(sys.fd) ? Opened::empty : Opened::not_empty;
}

// Defined here because unique_ptr needs the complete System to delete it; this closes the
// descriptors and removes nothing from disk.
OutputFolder::~OutputFolder() = default;

bool OutputFolder::write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (!is_open() || name.empty() || name.find('/') != std::string::npos) return false;
  // O_EXCL refuses a name that exists, so an older file is left alone and only a file created here
  // gets as far as the unlink below.
  const int fd = ::openat(system_->fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = posix::write_all(fd, bytes);
  // close can report a write error that came late, so its result counts too.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    const SystemErrorKept kept;  // the reason of the failure, not that of the clean-up
    ::unlinkat(system_->fd, name.c_str(), 0);
    return false;
  }
  written_.push_back(name);
  return true;
}

void OutputFolder::remove_made() {
  if (!is_open()) return;
  for (const std::string& name : written_) ::unlinkat(system_->fd, name.c_str(), 0);
  written_.clear();
  // AT_REMOVEDIR removes only an empty folder: one that something else was put into stays, with
  // its contents.
  if (opened_ == Opened::made) ::unlinkat(system_->parent, system_->leaf.c_str(), AT_REMOVEDIR);
}

}  // namespace tolvan::platform
