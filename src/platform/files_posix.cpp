#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  FileContents out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return out;
  if (S_ISDIR(st.st_mode)) {
    out.status = ReadStatus::directory;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = ReadStatus::not_regular;
    return out;
  }
  out.size = static_cast<std::uint64_t>(st.st_size);
  if (out.size > limit) {
    out.status = ReadStatus::too_large;
    return out;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return out;
  out.bytes.reserve(static_cast<std::size_t>(out.size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    if (out.bytes.size() > limit) {  // the file grew while it was read
      out.size = out.bytes.size();
      out.bytes.clear();
      out.status = ReadStatus::too_large;
      return out;
    }
  }
  out.size = out.bytes.size();
  out.status = ReadStatus::ok;
  return out;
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
    FileContents out;
    out.status = kind;
    return out;
  }
  const int fd = posix::open_for_reading(path);
  if (fd < 0) {
    FileContents out;
    out.status = ReadStatus::not_found;
    return out;
  }
  FileContents out = posix::read_open_file(fd, limit);
  ::close(fd);
  return out;
}

FileContents read_unlinked_file(const std::string& path, std::uint64_t limit) {
  FileContents out;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    out.status = ReadStatus::not_regular;
    return out;
  }
  if (const ReadStatus kind = posix::kind_before_open(path); kind != ReadStatus::ok) {
    out.status = kind;
    return out;
  }
  // O_NOFOLLOW: a link put under the name after the test is not followed either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    out.status = errno == ELOOP ? ReadStatus::not_regular : ReadStatus::not_found;
    return out;
  }
  out = posix::read_open_file(fd, limit);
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

}  // namespace tolvan::platform
