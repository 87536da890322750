#include "cli/cli_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tolvan::testing {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

CliSandbox::CliSandbox() {
  std::string templ = (std::filesystem::temp_directory_path() / "tolvan-cli-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  dir_ = root_ / "work";
  std::filesystem::create_directory(dir_);
}

CliSandbox::~CliSandbox() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void CliSandbox::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void CliSandbox::write_text(const std::string& name, const std::string& text) const {
  write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> CliSandbox::read(const std::string& name) const {
  const std::string s = slurp(path(name));
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

bool CliSandbox::exists(const std::string& name) const {
  return std::filesystem::exists(path(name));
}

std::vector<std::string> CliSandbox::files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult CliSandbox::run(const std::vector<std::string>& args, const std::string& input,
                          const std::vector<std::string>& environment) const {
  return run_with(args, input, environment, false);
}

RunResult CliSandbox::run_on_terminal(const std::vector<std::string>& args,
                                      const std::string& input,
                                      const std::vector<std::string>& environment) const {
  return run_with(args, input, environment, true);
}

RunResult CliSandbox::run_with(const std::vector<std::string>& args, const std::string& input,
                               const std::vector<std::string>& environment, bool terminal) const {
  // The terminal's other side is opened here, so that reading it ends only once the child
  // has closed its copy.
  int master = -1;
  int tty = -1;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (tty < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios mode{};
    ::tcgetattr(tty, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(tty, TCSANOW, &mode);
  }
  const auto in_path = root_ / "stdin";
  const auto out_path = root_ / "stdout";
  const auto err_path = root_ / "stderr";
  {
    std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
    in << input;
  }
  std::vector<std::string> argv_text = {"tolvan"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(dir_.c_str()) != 0) _exit(126);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (terminal) {
      ::dup2(tty, 1);
      ::close(tty);
      ::close(master);
    }
    ::execve(TOLVAN_EXE, argv.data(), envp.data());
    _exit(127);
  }
  std::string from_terminal;
  if (terminal) {
    ::close(tty);
    // Read until the child's side is closed (EIO once no process holds the terminal).
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        from_terminal.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(master);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = terminal ? from_terminal : slurp(out_path);
  r.err = slurp(err_path);
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

}  // namespace tolvan::testing
