#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/files_posix.h"
#include "platform/temporary_files.h"

namespace tolvan::platform {
namespace {

// The names live in fixed slots so that the signal handler can remove them without
// allocating; a run has at most a few temporary files at a time.
constexpr int kSlots = 32;
constexpr std::size_t kNameMax = 4096;

struct Slot {
  std::atomic<bool> used{false};
  char name[kNameMax];
};

Slot slots[kSlots];

constexpr const char* kPattern = ".tolvan-";  // then the pid, '-', six characters

bool track(const std::string& name) {
  if (name.size() >= kNameMax) return false;
  for (Slot& slot : slots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used.store(true);
    return true;
  }
  return false;
}

bool is_tracked(const std::string& name) {
  for (const Slot& slot : slots) {
    if (slot.used.load() && name == slot.name) return true;
  }
  return false;
}

void remove_tracked() {
  for (Slot& slot : slots) {
    if (slot.used.load()) {
      ::unlink(slot.name);
      slot.used.store(false);
    }
  }
}

// The private folders, opened when they are made so that the handler needs no allocation
// to list them: only the handler reads these directory streams, so their reads cannot meet
// another read of the same stream. The folders are flat (work files and temporaries).
constexpr int kFolderSlots = 4;

struct FolderSlot {
  std::atomic<bool> used{false};
  DIR* dir = nullptr;
  char name[kNameMax];  // absolute, for the handler
  std::string given;    // as the folder's maker named it
};

FolderSlot folder_slots[kFolderSlots];

void remove_tracked_folders() {
  for (FolderSlot& slot : folder_slots) {
    if (!slot.used.load()) continue;
    ::rewinddir(slot.dir);
    while (const dirent* entry = ::readdir(slot.dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        ::unlinkat(::dirfd(slot.dir), entry->d_name, 0);
    }
    ::rmdir(slot.name);
    slot.used.store(false);
  }
}

extern "C" void on_termination(int sig) {
  remove_tracked();
  remove_tracked_folders();
  ::_exit(128 + sig);
}

void remove_temporaries_at_exit() {
  remove_temporary_files();
}

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  return set;
}

int deferred_depth = 0;
sigset_t mask_before_defer;

// Six characters for a fresh name; a clash is caught by O_EXCL and a new draw tried.
std::string unique_suffix() {
  static std::uint64_t state = [] {
    std::random_device seed;
    return (std::uint64_t{seed()} << 32) ^ seed() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    out.push_back(kAlphabet[(state >> 33) % (sizeof kAlphabet - 1)]);
  }
  return out;
}

// The pid in a name of the tool's pattern; 0 when the name is not one.
pid_t pid_of_temporary(const char* name) {
  const std::size_t prefix = std::strlen(kPattern);
  if (std::strncmp(name, kPattern, prefix) != 0) return 0;
  const char* p = name + prefix;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    pid = pid * 10 + (*p - '0');
    if (pid > 0x7FFFFFFF) return 0;
    ++p;
  }
  if (p == digits || *p != '-' || std::strlen(p + 1) != 6) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

namespace posix {

int open_temporary_file_at(int folder_fd, const std::string& folder, std::string& name,
                           TemporaryAccess access) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_temporaries_at_exit); });
  // A signal between creating the file and tracking it must not leave it behind.
  TerminationDeferred defer;
  const std::string stem = kPattern + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string leaf = stem + unique_suffix();
    // O_EXCL and O_NOFOLLOW: never a name that is already there, a link included. Private
    // from the start, as mkstemp makes it.
    const int fd =
        ::openat(folder_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    name = folder + "/" + leaf;
    if (!track(name)) {
      ::unlinkat(folder_fd, leaf.c_str(), 0);
      ::close(fd);
      return -1;
    }
    // A private file stays so: another user who opened it in a moment of wider mode would
    // keep reading it after it is narrowed. Otherwise the file it becomes gets the mode a
    // plain create would give it.
    if (access == TemporaryAccess::private_file) return fd;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
  }
  return -1;
}

int open_temporary_file(const std::string& beside, std::string& name, TemporaryAccess access) {
  const std::string folder = folder_of(beside);
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return -1;
  const int fd = open_temporary_file_at(folder_fd, folder, name, access);
  ::close(folder_fd);
  return fd;
}

void track_private_folder(const std::string& path) {
  std::string name = path;
  if (!name.starts_with('/')) {
    char cwd[kNameMax];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return;
    name = std::string(cwd) + "/" + name;
  }
  if (name.size() >= kNameMax) return;
  TerminationDeferred defer;
  for (FolderSlot& slot : folder_slots) {
    if (slot.used.load()) continue;
    slot.dir = ::opendir(name.c_str());
    if (slot.dir == nullptr) return;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.given = path;
    slot.used.store(true);
    return;
  }
}

void release_private_folder(const std::string& path) {
  TerminationDeferred defer;
  for (FolderSlot& slot : folder_slots) {
    if (!slot.used.load() || slot.given != path) continue;
    slot.used.store(false);
    ::closedir(slot.dir);
    slot.dir = nullptr;
  }
}

}  // namespace posix

std::string create_temporary_file(const std::string& beside) {
  std::string name;
  const int fd = posix::open_temporary_file(beside, name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

void release_temporary_file(const std::string& name) {
  for (Slot& slot : slots) {
    if (slot.used.load() && name == slot.name) slot.used.store(false);
  }
}

void remove_temporary_files() {
  TerminationDeferred defer;
  remove_tracked();
}

int remove_stale_temporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = pid_of_temporary(entry->d_name);
    if (pid <= 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    if (is_tracked(path)) continue;
    if (!posix::process_gone(pid)) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void install_termination_cleanup() {
  // SIGPIPE too: standard output to a reader that stopped reading ("| head") ends the run
  // as it always did, but without leaving its temporary files.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // kept ignored (nohup, background jobs)
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigfillset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

TerminationDeferred::TerminationDeferred() {
  if (deferred_depth++ == 0) {
    const sigset_t set = termination_signals();
    ::sigprocmask(SIG_BLOCK, &set, &mask_before_defer);
  }
}

TerminationDeferred::~TerminationDeferred() {
  if (--deferred_depth == 0) ::sigprocmask(SIG_SETMASK, &mask_before_defer, nullptr);
}

}  // namespace tolvan::platform
