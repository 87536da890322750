// The run's locks: flock on the image and on the work folder. The system names the holder
// of a lock in /proc/locks, which a waiting run reads to say who it waits for.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/run_lock.h"

namespace tolvan::platform {
namespace {

int image_lock = -1;
int folder_lock = -1;

constexpr auto kPoll = std::chrono::milliseconds(20);

void close_lock(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The process that holds a flock on the file `fd` has open, as /proc/locks lists it
// ("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"); 0 when none is listed. Lines of runs
// that wait ("1: -> FLOCK ...") are passed over.
long holder_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%ju", major(st.st_dev), minor(st.st_dev),
                static_cast<std::uintmax_t>(st.st_ino));
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  long holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], where[64];
    long pid = 0;
    if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %63s", kind, &pid, where) != 3) continue;
    if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(where, file) == 0) holder = pid;
  }
  std::fclose(locks);
  return holder;
}

// Takes the lock (LOCK_EX or LOCK_SH), waiting (after the notice) when another run holds
// it; `wait.seconds` bounds the wait. False only when the wait reached its limit. A file
// system without locks lets the run go on unlocked.
bool take_lock(int fd, int operation, const LockWait& wait) {
  if (::flock(fd, operation | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  if (wait.on_wait) wait.on_wait(holder_of(fd));
  if (wait.seconds == 0) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// Opens, locks and reads the image; on success `fd` is the open, locked file.
FileContents lock_and_read(const std::string& path, std::uint64_t limit, int operation,
                           const LockWait& wait, int& locked) {
  bool noticed = false;
  LockWait once = wait;
  once.on_wait = [&](long holder) {
    if (!noticed && wait.on_wait) wait.on_wait(holder);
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
    if (!take_lock(fd, operation, once)) {
      ::close(fd);
      return with_status(ReadStatus::locked);
    }
    // The run that held the lock may have replaced the file: lock the one with the name.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !posix::same_inode(named, opened)) {
      ::close(fd);
      continue;
    }
    FileContents contents = posix::read_open_file(fd, limit);
    if (contents.status != ReadStatus::ok) {
      ::close(fd);
      return contents;
    }
    locked = fd;
    return contents;
  }
}

}  // namespace

namespace posix {

int held_image_lock() {
  return image_lock;
}

void move_image_lock(int fd) {
  close_lock(image_lock);
  image_lock = fd;
}

}  // namespace posix

FileContents lock_and_read_image(const std::string& path, std::uint64_t limit,
                                 const LockWait& wait) {
  int fd = -1;
  FileContents contents = lock_and_read(path, limit, LOCK_EX, wait, fd);
  if (contents.status == ReadStatus::ok) posix::move_image_lock(fd);
  return contents;
}

FileContents read_image_shared(const std::string& path, std::uint64_t limit, const LockWait& wait) {
  int fd = -1;
  FileContents contents = lock_and_read(path, limit, LOCK_SH, wait, fd);
  if (fd >= 0) ::close(fd);
  return contents;
}

WriteBack write_locked_image(const std::string& path, std::span<const std::uint8_t> bytes) {
  struct stat held {};
  if (image_lock < 0 || ::fstat(image_lock, &held) != 0) return WriteBack::failed;
  return posix::write_back(path, bytes, &held);
}

FolderLock lock_work_folder(const std::string& folder, const LockWait& wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock::not_locked;
  if (!take_lock(fd, LOCK_EX, wait)) {
    ::close(fd);
    return FolderLock::timed_out;
  }
  close_lock(folder_lock);
  folder_lock = fd;
  return FolderLock::locked;
}

void release_run_locks() {
  close_lock(image_lock);
  close_lock(folder_lock);
}

}  // namespace tolvan::platform
