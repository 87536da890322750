#pragma once
// Runs the built tolvan executable in a fresh scratch directory and captures what it
// prints, its exit status and the files it leaves.
//
// The executable is this build's tolvan unless the environment names another one:
// TOLVAN_TEST_EXE is the program to test, and TOLVAN_TEST_RUNNER a launcher command put
// before it (split at spaces), which is started as `RUNNER... PROGRAM NAME ARGUMENTS...`
// and must start PROGRAM with NAME as its argument 0. The Windows build is tested that
// way: TOLVAN_TEST_EXE=tolvan.exe, TOLVAN_TEST_RUNNER="wine run_as.exe".

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// How to start the tool under test with `args` (after argument 0) and the case's environment
// strings: the program to execute (found on PATH), its arguments from argument 0 on, and its
// environment (with what a launcher needs from this process's own).
struct Invocation {
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> environment;

  // The arguments and the environment as the null-ended arrays execve takes; they point into
  // this invocation, which must outlive them.
  std::vector<char*> argv_pointers();
  std::vector<char*> environment_pointers();
};

class CliSandbox {
 public:
  CliSandbox();
  ~CliSandbox();
  CliSandbox(const CliSandbox&) = delete;
  CliSandbox& operator=(const CliSandbox&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void write_text(const std::string& name, const std::string& text) const;
  std::vector<std::uint8_t> read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the files in the directory, sorted.
  std::vector<std::string> files() const;

  // Runs `tolvan` with the arguments (argument 0 is "tolvan"), the given environment strings
  // only, and `input` on standard input.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& environment = {}) const;
  // Runs another program (a path) the same way, in the work directory.
  RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& environment) const;
  // The same, always with this build's own tolvan (the reference the other is compared to).
  RunResult run_reference(const std::vector<std::string>& args, const std::string& input = "",
                          const std::vector<std::string>& environment = {}) const;

  // The same with standard output on a pseudo-terminal (output post-processing off, so the
  // bytes arrive as written); standard input and error stay files.
  RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& input = "",
                            const std::vector<std::string>& environment = {}) const;

 private:
  RunResult run_with(const Invocation& call, const std::string& input, bool terminal) const;

  std::filesystem::path root_;  // holds the work directory and the captured streams
  std::filesystem::path dir_;
};

Invocation invocation(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment);
// The same with the launcher given: {program} for a program started directly.
Invocation invocation(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment,
                      const std::vector<std::string>& launcher);

// True when the tests run against the Windows build (TOLVAN_TEST_EXE ends in ".exe").
bool testing_windows_build();
// True when TOLVAN_TEST_EXE names another program than this build's tolvan.
bool testing_other_build();

}  // namespace tolvan::testing

// Skips a case whose behaviour exists only on POSIX systems (symbolic links, file modes and
// owners, signals, named pipes) when the Windows build is under test.
#define TOLVAN_POSIX_ONLY(why)                      \
  if (::tolvan::testing::testing_windows_build()) { \
    GTEST_SKIP() << "POSIX only: " << (why);        \
  }
