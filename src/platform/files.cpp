/*
 * Reads and writes whole files by path and keeps a list of temporary files to delete. Results come
 * back as an optional, a flag or a name, so callers must check them. Replacing a file goes through
 * a temporary one in the target's folder that is renamed over it last. Names from
 * create_temporary_file stay in one process-wide list until they are released or removed.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

namespace tolvan::platform {
namespace {

std::vector<std::string>& temporary_names() {
  static std::vector<std::string> names;
  return names;
}

void remove_temporaries_at_exit() {
  remove_temporary_files();
}

// A write may take fewer bytes than offered: if 4 of 10 go out, the next call offers 6 from offset
// 4. An empty span succeeds without a call.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so a name can always be appended after a
// slash.
std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<Bytes> read_file(const std::string& path) {
  return read_file_prefix(path, SIZE_MAX);
}

std::optional<Bytes> read_file_prefix(const std::string& path, std::size_t limit) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  Bytes out;
  std::uint8_t chunk[32768];
  while (out.size() < limit) {
    // Never asks past the limit: with 40000, the reads ask for 32768 and then 7232 bytes.
    const std::size_t want = std::min(sizeof chunk, limit - out.size());
    const std::size_t got = std::fread(chunk, 1, want, f);
    out.insert(out.end(), chunk, chunk + got);
    if (got < want) break;
  }
  // A short read means end of file or an error; only the stream's flag tells which, and it must be
  // read before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return out;
}

// Links are followed: a directory counts as existing, a dangling link does not.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool can_open_for_reading(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool can_open_for_update(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes);
  // The close stands first so that it runs even after a failed write; its own error also counts.
  return (::close(fd) == 0) && ok;
}

bool remove_file(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string target = path;
  char resolved[PATH_MAX];
  // Resolving links lets the rename replace the real file and keep the link. A path that does not
  // exist yet stays as given.
  if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;

  struct stat st {};
  const bool have_mode = ::stat(target.c_str(), &st) == 0;

  // Same folder as the target, because rename cannot cross file systems.
  std::string temp = directory_of(target) + "/.tolvan-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  // A new file gets the mode a plain create gives (mkstemp's is private).
  mode_t mode = st.st_mode & 07777;
  if (!have_mode) {
    // The mask can only be read by setting it, hence the second call. A mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok) ok = ::fchmod(fd, mode) == 0;
  // Synced before the rename, so the name does not lead to data still unwritten after a crash.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string create_temporary_file(const std::string& prefix) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_temporaries_at_exit); });
  std::string name = prefix + "XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  // mkstemp makes the file private; the file it becomes (the member file) gets the mode a
  // plain create would give it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temporary_names().push_back(name);
  return name;
}

// Once released, the file survives remove_temporary_files. An unknown name changes nothing.
void release_temporary_file(const std::string& name) {
  auto& names = temporary_names();
  std::erase(names, name);
}

void remove_temporary_files() {
  for (const auto& name : temporary_names()) std::remove(name.c_str());
  temporary_names().clear();
}

}  // namespace tolvan::platform
