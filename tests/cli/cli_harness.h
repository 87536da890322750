#pragma once
// Runs the built tolvan executable in a fresh scratch directory and captures what it
// prints, its exit status and the files it leaves.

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

  // The same with standard output on a pseudo-terminal (output post-processing off, so the
  // bytes arrive as written); standard input and error stay files.
  RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& input = "",
                            const std::vector<std::string>& environment = {}) const;

 private:
  RunResult run_with(const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& environment, bool terminal) const;

  std::filesystem::path root_;  // holds the work directory and the captured streams
  std::filesystem::path dir_;
};

}  // namespace tolvan::testing
