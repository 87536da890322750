/*
 * Runs the tool as a child process whose standard streams are files in a private temporary folder,
 * so output can be read while it is still running and no pipe can fill up and stall it.
 * Construction prepares everything, then forks and execs; finishing polls for the end, records
 * status and memory use, and gathers the output. Destruction kills a run that was not finished and
 * removes the folders. The remaining helpers give tests locks, bounded waiting, dead pids and a
 * check for leftover files.
 */
#include "cli/process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tolvan::testing {
namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder in the temporary directory that only `uid` (and root) may enter, holding a copy
// of `program` that it may execute. Empty when it cannot be made.
std::filesystem::path program_copy_for(int uid, const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  std::string templ = (fs::temp_directory_path() / "tolvan-exe-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  const fs::path folder = templ;
  std::error_code ec;
  const fs::path copy = folder / program.filename();
  const auto id = static_cast<uid_t>(uid);
  // The copy keeps its owner, so mode 0555 is what lets the other user execute it. The folder is
  // handed to that user with 0500: it can be entered and listed, but not written to without
  // privilege.
  if (!fs::copy_file(program, copy, ec) || ::chmod(copy.c_str(), 0555) != 0 ||
      ::chown(folder.c_str(), id, static_cast<gid_t>(id)) != 0 ||
      ::chmod(folder.c_str(), 0500) != 0) {
    fs::remove_all(folder, ec);
    return {};
  }
  return folder;
}

}  // namespace

Running::Running(const std::filesystem::path& folder, const std::vector<std::string>& args,
                 const StartOptions& options) {
  // mkdtemp replaces the X's in place, so the string afterwards holds the real folder name.
  std::string templ = (std::filesystem::temp_directory_path() / "tolvan-run-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  streams_ = templ;
  {
    std::ofstream in(streams_ / "stdin", std::ios::binary);
    in << options.input;
  }
  // The build under test (the Windows one through its launcher when one is selected).
  Invocation call = invocation(args, options.environment);
  // This build, started directly (a launcher is a program of the system's, on its PATH).
  if (options.uid >= 0 && std::filesystem::path(call.program).is_absolute()) {
    program_folder_ = program_copy_for(options.uid, call.program);
    // When no copy could be made, the program's original path is kept, and a user who cannot
    // execute it there shows up as status 127.
    if (!program_folder_.empty()) {
      call.program = (program_folder_ / std::filesystem::path(call.program).filename()).string();
    }
  }
  // Built before the fork, so the child need not allocate memory between fork and exec.
  std::vector<char*> argv = call.argv_pointers();
  std::vector<char*> envp = call.environment_pointers();

  // The streams are opened before the change of user, which may not open them.
  const std::filesystem::path input =
      options.input_file.empty() ? streams_ / "stdin" : options.input_file;
  // Opening a named pipe for reading waits here until some process opens it for writing. O_CLOEXEC
  // closes these descriptors at exec, while the copies made by dup2 on 0, 1 and 2 stay open.
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((streams_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = ::open((streams_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the streams");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The folder is entered before the change of user, so it is reached with the test's own
    // rights. Setup failures end the child with 126 here, 125 for the user change and 127 for the
    // exec.
    if (::chdir(folder.c_str()) != 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.uid >= 0) {
      const auto id = static_cast<uid_t>(options.uid);
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) _exit(125);
    }
    ::execvpe(call.program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio flushing that the child inherited from the test
    // process.
    _exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
}

Running::~Running() {
  // Only a run that finish() has not collected still has a positive pid here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(streams_, ec);
  if (!program_folder_.empty()) std::filesystem::remove_all(program_folder_, ec);
}

void Running::signal(int sig) const {
  ::kill(pid_, sig);
}

std::string Running::out_so_far() const {
  return slurp(streams_ / "stdout");
}

std::string Running::err_so_far() const {
  return slurp(streams_ / "stderr");
}

RunResult Running::finish(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int wstatus = 0;
  RunResult r;
  for (;;) {
    struct rusage usage {};
    // WNOHANG makes this a poll, and wait4 also delivers the resource usage of this one child.
    const pid_t done = ::wait4(pid_, &wstatus, WNOHANG, &usage);
    if (done == pid_) {
      peak_memory_kb_ = usage.ru_maxrss;
      // Death by a signal is reported as a shell does: SIGKILL, 9, becomes 137.
      r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      break;
    }
    // Checked after the poll, so a run that has already ended is collected even when the deadline
    // has passed. A run killed here leaves the peak memory at 0.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      r.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The pid is reaped and the system may reuse it, so the destructor must not signal it.
  pid_ = -1;
  r.out = out_so_far();
  r.err = err_so_far();
  return r;
}

std::optional<std::string> cannot_run_as(int uid) {
  StartOptions options;
  options.uid = uid;
  Running probe(std::filesystem::temp_directory_path(), {"--version"}, options);
  const RunResult r = probe.finish(std::chrono::seconds(20));
  if (r.status == 0) return std::nullopt;
  return "the tool cannot be started as user " + std::to_string(uid) + " (status " +
         std::to_string(r.status) + " from a copy in the temporary directory " +
         std::filesystem::temp_directory_path().string() +
         ", which that user may not reach or execute from)";
}

// O_CLOEXEC matters because an flock belongs to the open file: a program started meanwhile would
// otherwise inherit the descriptor and keep the lock after release(). Without LOCK_NB in the
// operation, the call waits for a conflicting holder.
HeldLock::HeldLock(const std::filesystem::path& path, int operation)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  EXPECT_EQ(::flock(fd_, operation), 0) << path;
}

// Closing the descriptor drops the lock; setting -1 makes a second call, such as the destructor's,
// do nothing.
void HeldLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it is tried at least once even with a zero
  // timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The child is reaped before returning, since a zombie would still count as an existing process.
int pid_of_ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// The names come in directory order, which is unspecified, and a folder that cannot be opened
// throws.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".tolvan-")) names.push_back(name);
  }
  return names;
}

}  // namespace tolvan::testing
