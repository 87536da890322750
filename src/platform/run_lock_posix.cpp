// The run's locks (flock on the image and on the work folder) and the image write-back,
// which moves the image lock to the file that replaces the image.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/run_lock.h"
#include "platform/system_error.h"
#include "platform/temporary_files.h"

namespace tolvan::platform {
namespace {

int image_lock = -1;
int folder_lock = -1;

void close_lock(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Takes an exclusive lock, waiting (after the notice) when another run holds it. A file
// system without locks lets the run go on unlocked.
void lock_exclusive(int fd, const WaitNotice& on_wait) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  if (on_wait) on_wait();
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileContents with_status(ReadStatus status, std::uint64_t size = 0) {
  FileContents out;
  out.status = status;
  out.size = size;
  return out;
}

// The real file behind a name (symbolic links resolved), or the name itself.
std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

bool sync_folder(const std::string& file) {
  const int dir = ::open(posix::folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

bool write_at_start(int fd, std::span<const std::uint8_t> bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  if (!posix::write_all(fd, bytes)) return false;
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
  return ::fsync(fd) == 0;
}

// A file with several names is written in place. The old bytes go first to a synced copy
// beside it; if the write fails they are put back. The copy is removed once the file holds
// either the new bytes or, again, the old ones.
bool write_in_place(const std::string& target, int fd, std::span<const std::uint8_t> bytes) {
  const FileContents old = posix::read_open_file(fd, UINT64_MAX);
  if (old.status != ReadStatus::ok) return false;
  const std::string backup = target + ".tolvan-backup-" + std::to_string(::getpid());
  const int copy =
      ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (copy < 0) return false;
  bool saved = posix::write_all(copy, old.bytes) && ::fsync(copy) == 0;
  if (::close(copy) != 0) saved = false;
  if (saved) saved = sync_folder(backup);
  if (!saved) {
    const SystemErrorKept kept;
    ::unlink(backup.c_str());
    return false;
  }
  if (write_at_start(fd, bytes)) {
    ::unlink(backup.c_str());
    return true;
  }
  const SystemErrorKept kept;  // the reason of the failure, not that of the restore
  // Only a file that holds the old bytes again loses its copy.
  if (write_at_start(fd, old.bytes)) ::unlink(backup.c_str());
  return false;
}

// A file with one name is replaced: a temporary file beside it, with its mode, owner and
// group, synced, renamed over it. The image lock moves to the new file before the rename.
bool replace_file(const std::string& target, const struct stat* st,
                  std::span<const std::uint8_t> bytes) {
  std::string temp;
  // Private from its creation until it has the image's mode: the image may be one that
  // others may not read.
  const int fd = posix::open_temporary_file(
      target, temp,
      st == nullptr ? posix::TemporaryAccess::as_created : posix::TemporaryAccess::private_file);
  if (fd < 0) return false;
  bool ok = posix::write_all(fd, bytes);
  bool moves_lock = false;
  if (ok && st != nullptr) {
    // Owner and group as far as the user may set them; the mode after them, since a change
    // of owner clears the set-id bits. A set-id bit whose owner or group could not be kept
    // is dropped: it would give the rights of this user or group instead.
    if (::fchown(fd, st->st_uid, st->st_gid) != 0) {
      // The group alone, then; whether it could be kept is read back below.
      [[maybe_unused]] const int group_kept = ::fchown(fd, static_cast<uid_t>(-1), st->st_gid);
    }
    struct stat made {};
    ok = ::fstat(fd, &made) == 0;
    mode_t mode = st->st_mode & 07777;
    if (made.st_uid != st->st_uid) mode &= ~mode_t{S_ISUID};
    if (made.st_gid != st->st_gid) mode &= ~mode_t{S_ISGID};
    if (ok) ok = ::fchmod(fd, mode) == 0;
    struct stat held {};
    moves_lock = image_lock >= 0 && ::fstat(image_lock, &held) == 0 && same_inode(held, *st);
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (ok && moves_lock) ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    const SystemErrorKept kept;  // the reason of the failure, not that of the clean-up
    ::unlink(temp.c_str());
    ::close(fd);
    release_temporary_file(temp);
    return false;
  }
  release_temporary_file(temp);
  sync_folder(target);
  if (moves_lock) {
    close_lock(image_lock);
    image_lock = fd;
  } else {
    ::close(fd);
  }
  return true;
}

}  // namespace

FileContents lock_and_read_image(const std::string& path, std::uint64_t limit,
                                 const WaitNotice& on_wait) {
  bool noticed = false;
  const WaitNotice once = [&] {
    if (!noticed && on_wait) on_wait();
    noticed = true;
  };
  for (;;) {
    if (const ReadStatus kind = posix::kind_before_open(path); kind != ReadStatus::ok) {
      return with_status(kind);
    }
    const int fd = posix::open_for_reading(path);
    if (fd < 0) return with_status(ReadStatus::not_found);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return with_status(S_ISDIR(opened.st_mode) ? ReadStatus::directory : ReadStatus::not_regular);
    }
    // Too large is said at once, without waiting for the lock.
    if (static_cast<std::uint64_t>(opened.st_size) > limit) {
      ::close(fd);
      return with_status(ReadStatus::too_large, static_cast<std::uint64_t>(opened.st_size));
    }
    lock_exclusive(fd, once);
    // The run that held the lock may have replaced the file: lock the one with the name.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !same_inode(named, opened)) {
      ::close(fd);
      continue;
    }
    FileContents contents = posix::read_open_file(fd, limit);
    if (contents.status != ReadStatus::ok) {
      ::close(fd);
      return contents;
    }
    close_lock(image_lock);
    image_lock = fd;
    return contents;
  }
}

bool lock_work_folder(const std::string& folder, const WaitNotice& on_wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  lock_exclusive(fd, on_wait);
  close_lock(folder_lock);
  folder_lock = fd;
  return true;
}

void release_run_locks() {
  close_lock(image_lock);
  close_lock(folder_lock);
}

bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  TerminationDeferred defer;
  const std::string target = real_path(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return replace_file(target, nullptr, bytes);
  // Writing needs the right to write the file itself, not only its folder.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return false;
  }
  if (opened.st_nlink > 1) {
    const int rw = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::close(fd);
    if (rw < 0) return false;
    const bool ok = write_in_place(target, rw, bytes);
    ::close(rw);
    return ok;
  }
  ::close(fd);
  return replace_file(target, &opened, bytes);
}

}  // namespace tolvan::platform
