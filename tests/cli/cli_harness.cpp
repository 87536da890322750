/*
 * Runs a command-line program in a temporary directory and hands back its exit status, output and
 * error text. A run first becomes an `Invocation` (program, arguments, environment), built for the
 * program under test, for this build as reference, or for a program the caller names. All of them
 * end in `run_with`, which forks, redirects the standard streams to files or a pseudo-terminal,
 * and collects the result. Those capture files lie beside the working directory, not in it, so
 * `files()` lists only what the case and the program put there.
 */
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

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty has to ask `exists` as well.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// There is no quoting: a launcher path that contains a space would come apart into two words.
std::vector<std::string> split_at_spaces(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The program under test and the launcher before it: {TOLVAN_EXE} for this build, else
// RUNNER... TOLVAN_TEST_EXE.
std::vector<std::string> launcher_under_test() {
  const std::string exe = from_environment("TOLVAN_TEST_EXE");
  if (exe.empty()) return {TOLVAN_EXE};
  std::vector<std::string> launcher = split_at_spaces(from_environment("TOLVAN_TEST_RUNNER"));
  launcher.push_back(exe);
  return launcher;
}

// What a launcher such as wine needs from this process's environment to start at all, and
// the locale, which tells wine how Linux file names are encoded; the program under test
// sees these beside the case's own strings.
bool runner_variable(const std::string& entry) {
  // The entries ending in "=" match one variable each, while "WINE" is a bare prefix that also
  // lets through names such as WINEPREFIX and WINEDEBUG.
  for (const char* name : {"HOME=", "PATH=", "WINE", "LANG=", "LC_ALL=", "LC_CTYPE="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

// The pointers refer into `texts`, so the vector must outlive them and stay unmodified. The
// closing null is the end mark that exec expects of both lists.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

CliSandbox::CliSandbox() {
  std::string templ = (std::filesystem::temp_directory_path() / "tolvan-cli-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `templ` holds the real directory name only
  // after this call.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  dir_ = root_ / "work";
  std::filesystem::create_directory(dir_);
}

CliSandbox::~CliSandbox() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

void CliSandbox::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  // A stream creates no directories: for a name such as "dir/x.bin" the folder must already be
  // there.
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
  // Directory iteration has no specified order; sorting lets two listings be compared directly.
  // Subfolders appear by name only, without their contents.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<char*> Invocation::argv_pointers() {
  return pointers_to(argv);
}

std::vector<char*> Invocation::environment_pointers() {
  return pointers_to(environment);
}

bool testing_other_build() {
  return !from_environment("TOLVAN_TEST_EXE").empty();
}

bool testing_windows_build() {
  return from_environment("TOLVAN_TEST_EXE").ends_with(".exe");
}

Invocation invocation(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment,
                      const std::vector<std::string>& launcher) {
  Invocation call;
  // This build is started directly with "tolvan" as argument 0; a launcher gets the program
  // and the name to start it under.
  call.program = launcher.front();
  // With the launcher {wine, t.exe} and the argument /D, argv becomes wine, t.exe, tolvan, /D;
  // with a single program it is just tolvan, /D.
  if (launcher.size() == 1) {
    call.argv = {"tolvan"};
  } else {
    call.argv = launcher;
    call.argv.push_back("tolvan");
  }
  call.argv.insert(call.argv.end(), args.begin(), args.end());
  call.environment = environment;
  // A program started directly sees exactly the strings the case passed, and nothing inherited
  // from the test process.
  if (launcher.size() > 1) {
    for (char** e = environ; *e != nullptr; ++e) {
      if (runner_variable(*e)) call.environment.emplace_back(*e);
    }
  }
  return call;
}

Invocation invocation(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment) {
  return invocation(args, environment, launcher_under_test());
}

RunResult CliSandbox::run(const std::vector<std::string>& args, const std::string& input,
                          const std::vector<std::string>& environment) const {
  return run_with(invocation(args, environment), input, false);
}

RunResult CliSandbox::run_reference(const std::vector<std::string>& args, const std::string& input,
                                    const std::vector<std::string>& environment) const {
  return run_with(invocation(args, environment, {TOLVAN_EXE}), input, false);
}

RunResult CliSandbox::run_program(const std::string& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment) const {
  // The chosen launcher plays no part here, and none of this process's variables are added.
  Invocation call{program, {program}, environment};
  call.argv.insert(call.argv.end(), args.begin(), args.end());
  return run_with(call, "", false);
}

RunResult CliSandbox::run_on_terminal(const std::vector<std::string>& args,
                                      const std::string& input,
                                      const std::vector<std::string>& environment) const {
  return run_with(invocation(args, environment), input, true);
}

RunResult CliSandbox::run_with(const Invocation& call_in, const std::string& input,
                               bool terminal) const {
  // The copy gives the mutable strings that exec's `char*` lists point into, and it lives until
  // the run is over.
  Invocation call = call_in;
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
    // Without output processing the terminal does not turn "\n" into "\r\n", so the captured bytes
    // are those the program wrote.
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
  // Built before the fork, so that the child has only system calls to make before exec.
  std::vector<char*> argv = call.argv_pointers();
  std::vector<char*> envp = call.environment_pointers();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // `_exit` skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    if (::chdir(dir_.c_str()) != 0) _exit(126);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Only standard output moves to the terminal; input and errors stay on their files in this
    // mode too.
    if (terminal) {
      ::dup2(tty, 1);
      ::close(tty);
      ::close(master);
    }
    ::execvpe(call.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  std::string from_terminal;
  if (terminal) {
    ::close(tty);
    // Read until the child's side is closed (EIO once no process holds the terminal).
    char buffer[4096];
    // This must come before `waitpid`: a child that fills the terminal's buffer blocks until
    // someone reads, and would never exit.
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
  // Death by a signal is reported the way a shell does it: signal 9 gives 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = terminal ? from_terminal : slurp(out_path);
  r.err = slurp(err_path);
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

}  // namespace tolvan::testing
