#pragma once
// Starts the built tolvan executable in a given folder without waiting for it, so that a
// test can run several at once, signal one, run one as another user, or bound its time.

#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace tolvan::testing {

struct StartOptions {
  std::string input;  // standard input
  // Standard input from this file instead (a named pipe the test writes to as it goes).
  std::filesystem::path input_file = {};
  // Run as this user (and its group) when >= 0; needs root. The program is then started
  // from a copy in a private temporary folder of that user's, so that it runs wherever the
  // build lies (a clone under a 0700 home folder is out of that user's reach).
  int uid = -1;
  std::vector<std::string> environment = {};  // "NAME=value" entries the run is given
};

class Running {
 public:
  // Starts `tolvan args...` with `folder` as its working directory.
  Running(const std::filesystem::path& folder, const std::vector<std::string>& args,
          const StartOptions& options = {});
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  int pid() const { return pid_; }
  // Sends a signal to the run.
  void signal(int sig) const;
  // What it has written to standard output / error so far.
  std::string out_so_far() const;
  std::string err_so_far() const;
  // Waits for the end; a run still going after `timeout` is killed and its status is -1.
  RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The largest resident size the ended run had, in kilobytes (the system counts the copy
  // of the test process it started as too).
  long peak_memory_kb() const { return peak_memory_kb_; }

 private:
  int pid_ = -1;
  long peak_memory_kb_ = 0;
  std::filesystem::path streams_;         // a private folder for the captured streams
  std::filesystem::path program_folder_;  // the copy of the program for another user
};

// Why the tool under test cannot be started as user `uid` (see StartOptions::uid), for a
// test to skip with; nothing when it can.
std::optional<std::string> cannot_run_as(int uid);

// Holds an flock (LOCK_EX by default, or LOCK_SH) on a file or folder, as another run would.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& path, int operation = LOCK_EX);
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release();

 private:
  int fd_;
};

// Waits until `done()` holds, at most `timeout`; false when it never did.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The pid of a process that has ended (for names that a dead run would have left).
int pid_of_ended_process();

// Names in the folder that are the tool's temporary files (".tolvan-<pid>-XXXXXX").
std::vector<std::string> temporaries_in(const std::filesystem::path& folder);

}  // namespace tolvan::testing
