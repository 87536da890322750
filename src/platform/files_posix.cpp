#include "platform/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/temporary_files.h"

namespace tolvan::platform {

namespace posix {

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

FileContents read_open_file(int fd, std::uint64_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return with_status(ReadStatus::failed);
  if (S_ISDIR(st.st_mode)) return with_status(ReadStatus::directory);
  if (!S_ISREG(st.st_mode)) return with_status(ReadStatus::not_regular);
  if (::lseek(fd, 0, SEEK_SET) != 0) return with_status(ReadStatus::failed);
  return read_bounded(static_cast<std::uint64_t>(st.st_size), limit,
                      [fd](std::uint8_t* buffer, std::size_t size) -> long long {
                        for (;;) {
                          const ssize_t n = ::read(fd, buffer, size);
                          if (n >= 0 || errno != EINTR) return n;
                        }
                      });
}

ReadStatus kind_before_open(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ReadStatus::not_found;
  if (S_ISDIR(st.st_mode)) return ReadStatus::directory;
  if (!S_ISREG(st.st_mode)) return ReadStatus::not_regular;
  return ReadStatus::ok;
}

int open_for_reading(const std::string& path) {
  // Non-blocking so that a pipe swapped in after the check cannot make the open wait.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool process_gone(long pid) {
  if (pid <= 0) return false;
  return pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

std::string resolved_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

std::string name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The folder a write-back works in, opened once: every name below is taken relative to it,
// so that a folder or link swapped in on the way to it cannot send the write elsewhere.
class Folder {
 public:
  // A folder the user may write but not list is opened as a path only (it cannot be synced).
  explicit Folder(const std::string& file)
      : path_(folder_of(file)), fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The status of the name itself (a link is not followed); false when it is missing.
  bool status_of(const std::string& name, struct stat& st) const {
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  bool sync() const { return ::fsync(fd_) == 0; }

 private:
  std::string path_;
  int fd_;
};

// True when the name in the folder is still the file `expected` describes (or no file is
// expected).
bool still_expected(const Folder& folder, const std::string& name, const struct stat* expected) {
  if (expected == nullptr) return true;
  struct stat now {};
  return folder.status_of(name, now) && S_ISREG(now.st_mode) && same_inode(now, *expected);
}

bool write_at_start(int fd, std::span<const std::uint8_t> bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  if (!write_all(fd, bytes)) return false;
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
  return ::fsync(fd) == 0;
}

std::string backup_name(const std::string& name) {
  return name + kBackupInfix + std::to_string(::getpid());
}

// The old bytes under a temporary name, synced, then linked to the backup name (never over
// an existing one) and synced in the folder: a backup name always holds a whole copy.
bool save_backup(const Folder& folder, const std::string& name, ByteView old) {
  std::string temp;
  const int copy =
      open_temporary_file_at(folder.fd(), folder.path(), temp, TemporaryAccess::private_file);
  if (copy < 0) return false;
  bool saved = write_all(copy, old) && ::fsync(copy) == 0;
  if (::close(copy) != 0) saved = false;
  const std::string leaf = name_of(temp);
  if (saved) {
    saved = ::linkat(folder.fd(), leaf.c_str(), folder.fd(), backup_name(name).c_str(), 0) == 0;
  }
  if (saved) saved = folder.sync();
  const SystemErrorKept kept;  // the reason of a failure, not that of the clean-up after it
  ::unlinkat(folder.fd(), leaf.c_str(), 0);
  release_temporary_file(temp);
  if (!saved) ::unlinkat(folder.fd(), backup_name(name).c_str(), 0);
  return saved;
}

// A file with several names is written in place through `fd`. The old bytes go first to a
// synced backup beside it; if the write fails they are put back. The backup is removed once
// the file holds either the new bytes or, again, the old ones.
bool write_in_place(const Folder& folder, const std::string& name, int fd,
                    std::span<const std::uint8_t> bytes) {
  const FileContents old = read_open_file(fd, UINT64_MAX);
  if (old.status != ReadStatus::ok) return false;
  if (!save_backup(folder, name, old.bytes)) return false;
  const std::string backup = backup_name(name);
  if (write_at_start(fd, bytes)) {
    ::unlinkat(folder.fd(), backup.c_str(), 0);
    return true;
  }
  const SystemErrorKept kept;  // the reason of the failure, not that of the restore
  // Only a file that holds the old bytes again loses its backup.
  if (write_at_start(fd, old.bytes)) ::unlinkat(folder.fd(), backup.c_str(), 0);
  return false;
}

// Gives the new file the old one's owner and group as far as the user may set them, then its
// mode (a change of owner clears the set-id bits). A set-id bit whose owner or group could
// not be kept is dropped: it would give the rights of this user or group instead.
bool take_owner_and_mode(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // The group alone, then; whether it could be kept is read back below.
    [[maybe_unused]] const int group_kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  mode_t mode = old.st_mode & 07777;
  if (made.st_uid != old.st_uid) mode &= ~mode_t{S_ISUID};
  if (made.st_gid != old.st_gid) mode &= ~mode_t{S_ISGID};
  return ::fchmod(fd, mode) == 0;
}

// A file with one name (or none yet) is replaced: a temporary file beside it, with its mode,
// owner and group, synced, renamed over it. The image lock moves to the new file before the
// rename when `old` is the locked image.
WriteBack replace_file(const Folder& folder, const std::string& name, const struct stat* old,
                       const struct stat* expected, std::span<const std::uint8_t> bytes) {
  std::string temp;
  // Private from its creation until it has the image's mode: the image may be one that
  // others may not read.
  const int fd = open_temporary_file_at(
      folder.fd(), folder.path(), temp,
      old == nullptr ? TemporaryAccess::as_created : TemporaryAccess::private_file);
  if (fd < 0) return WriteBack::failed;
  const std::string leaf = name_of(temp);
  bool ok = write_all(fd, bytes);
  bool moves_lock = false;
  if (ok && old != nullptr) {
    ok = take_owner_and_mode(fd, *old);
    struct stat held {};
    moves_lock =
        held_image_lock() >= 0 && ::fstat(held_image_lock(), &held) == 0 && same_inode(held, *old);
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (ok && moves_lock) ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // The last look before the rename: the name still leads to the file that was locked.
  const bool expected_there = still_expected(folder, name, expected);
  if (ok && expected_there) {
    ok = ::renameat(folder.fd(), leaf.c_str(), folder.fd(), name.c_str()) == 0;
  }
  if (!ok || !expected_there) {
    const SystemErrorKept kept;  // the reason of the failure, not that of the clean-up
    ::unlinkat(folder.fd(), leaf.c_str(), 0);
    ::close(fd);
    release_temporary_file(temp);
    return ok ? WriteBack::name_changed : WriteBack::failed;
  }
  release_temporary_file(temp);
  folder.sync();
  if (moves_lock) {
    move_image_lock(fd);
  } else {
    ::close(fd);
  }
  return WriteBack::written;
}

}  // namespace

WriteBack write_back(const std::string& path, std::span<const std::uint8_t> bytes,
                     const struct stat* expected) {
  TerminationDeferred defer;
  const std::string target = resolved_path(path);
  const std::string name = name_of(target);
  const Folder folder(target);
  if (!folder.valid()) return WriteBack::failed;
  struct stat st {};
  if (!folder.status_of(name, st)) {
    if (expected) return WriteBack::name_changed;  // the image is gone from its name
    return replace_file(folder, name, nullptr, nullptr, bytes);
  }
  // A link here is one that realpath did not resolve (it leads nowhere) or one put under the
  // name since: an output replaces it, the locked image is no longer there.
  if (S_ISLNK(st.st_mode)) {
    if (expected) return WriteBack::name_changed;
    return replace_file(folder, name, nullptr, nullptr, bytes);
  }
  if (!still_expected(folder, name, expected)) return WriteBack::name_changed;
  // Writing needs the right to write the file itself, not only its folder.
  const int fd = ::openat(folder.fd(), name.c_str(),
                          O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return WriteBack::failed;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return WriteBack::failed;
  }
  if (expected && !same_inode(opened, *expected)) {
    ::close(fd);
    return WriteBack::name_changed;
  }
  ::close(fd);
  if (opened.st_nlink > 1) {
    const int rw = ::openat(folder.fd(), name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (rw < 0) return WriteBack::failed;
    // The file opened is the one checked: what happens to the name after this open cannot
    // send the write to another file.
    struct stat again {};
    if (::fstat(rw, &again) != 0 || !same_inode(again, opened)) {
      ::close(rw);
      return expected ? WriteBack::name_changed : WriteBack::failed;
    }
    const bool ok = write_in_place(folder, name, rw, bytes);
    ::close(rw);
    return ok ? WriteBack::written : WriteBack::failed;
  }
  return replace_file(folder, name, &opened, expected, bytes);
}

}  // namespace posix

FileStatus file_status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {FileKind::directory, 0};
  if (!S_ISREG(st.st_mode)) return {FileKind::other, 0};
  return {FileKind::regular, static_cast<std::uint64_t>(st.st_size)};
}

FileContents read_regular_file(const std::string& path, std::uint64_t limit) {
  // A pipe or device is named from its status alone: opening one can wait or have effects.
  if (const ReadStatus kind = posix::kind_before_open(path); kind != ReadStatus::ok) {
    return with_status(kind);
  }
  const int fd = posix::open_for_reading(path);
  if (fd < 0) return with_status(ReadStatus::not_found);
  FileContents out = posix::read_open_file(fd, limit);
  ::close(fd);
  return out;
}

FileContents read_unlinked_file(const std::string& path, std::uint64_t limit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return with_status(ReadStatus::link);
  if (const ReadStatus kind = posix::kind_before_open(path); kind != ReadStatus::ok) {
    return with_status(kind);
  }
  // O_NOFOLLOW: a link put under the name after the test is not followed either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return with_status(errno == ELOOP ? ReadStatus::link : ReadStatus::not_found);
  FileContents out = posix::read_open_file(fd, limit);
  ::close(fd);
  return out;
}

std::optional<Bytes> read_file(const std::string& path) {
  FileContents contents = read_regular_file(path, kMaxImageSize);
  if (contents.status != ReadStatus::ok) return std::nullopt;
  return std::move(contents.bytes);
}

bool can_open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool can_open_for_update(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string temp;
  const int fd = posix::open_temporary_file(path, temp);
  if (fd < 0) return false;
  bool ok = posix::write_all(fd, bytes);
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  const SystemErrorKept kept;  // the reason of a failure, not that of the clean-up after it
  if (!ok) ::unlink(temp.c_str());
  release_temporary_file(temp);
  return ok;
}

bool remove_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool is_symbolic_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  return posix::write_back(path, bytes, nullptr) == WriteBack::written;
}

std::vector<std::string> interrupted_write_backups(const std::string& path) {
  std::vector<std::string> found;
  struct stat image {};
  if (::stat(path.c_str(), &image) != 0) return found;
  const std::string real = posix::resolved_path(path);
  // Shown beside the name as the user gave it, unless that is a link to another folder.
  struct stat given {};
  const bool linked = ::lstat(path.c_str(), &given) == 0 && S_ISLNK(given.st_mode);
  const std::string shown_folder = posix::folder_of(linked ? real : path);
  DIR* dir = ::opendir(posix::folder_of(real).c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string leaf = entry->d_name;
    const auto infix = leaf.rfind(kBackupInfix);
    if (infix == std::string::npos || infix == 0) continue;
    const std::string digits = leaf.substr(infix + std::strlen(kBackupInfix));
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A backup of this file under any of its names in the folder.
    struct stat named {};
    const std::string base = leaf.substr(0, infix);
    if (::fstatat(::dirfd(dir), base.c_str(), &named, 0) != 0 || !posix::same_inode(named, image))
      continue;
    struct stat copy {};
    if (::fstatat(::dirfd(dir), leaf.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(copy.st_mode))
      continue;
    if (!posix::process_gone(std::stol(digits))) continue;
    found.push_back(shown_folder == "." ? leaf : shown_folder + "/" + leaf);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace tolvan::platform
