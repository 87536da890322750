// The table of modern commands and the dispatcher that enforces their write policy.
#include "cli/modern_commands.h"

#include <algorithm>
#include <cstdarg>

#include "cli/lock_wait.h"
#include "cli/write_back.h"
#include "inspect/change_report.h"
#include "inspect/check.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/run_lock.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"
#include "platform/terminal.h"

namespace tolvan::cli {
namespace {

// The modern commands, in the order --help shows them. To add one:
//   1. write `int modern_NAME(ModernRun& run)` and its row `const ModernCommand kNameCommand`
//      (designated initialisers: name, usage, help, and what it needs of the rest) in a file
//      of its own (src/cli/modern_NAME.cpp), and declare the row in modern_commands.h;
//   2. list the row here.
// A command that modifies the image sets run.new_image (and run.output_path for another
// target) and returns kExitOk; the dispatcher then guards and writes, so no command writes
// the image itself. Any other file a command writes is its own to write (and, in a dry run,
// its own not to write).
const ModernCommand* const kCommands[] = {
    &kHelpCommand,         &kShortHelpCommand,       &kVersionCommand,
    &kListCommand,         &kCheckCommand,           &kAddCommand,
    &kExtractCommand,      &kReleaseCommand,         &kUnpackCommand,
    &kRepackCommand,       &kDryRunCommand,          &kReportCommand,
    &kDiffCommand,         &kReportDiffCommand,      &kMicrocodeCommand,
    &kMicrocodeAddCommand, &kMicrocodeRemoveCommand, &kMicrocodeExtractCommand,
    &kMakeLogoCommand,     &kSetLogoCommand,         &kRomInfoCommand,
    &kRomSetIdCommand,     &kRomFixSumCommand,
};

constexpr FlagSpec kCommonFlags[] = {{"--quiet", false, "-q"}, {"--verbose", false, "-v"}};

const ModernCommand* find_command(std::string_view name) {
  for (const ModernCommand* c : kCommands) {
    if (c->name == name) return c;
  }
  return nullptr;
}

const FlagSpec* find_flag(std::span<const FlagSpec> flags, std::string_view word) {
  for (const FlagSpec& f : flags) {
    if (f.name == word || (!f.alias.empty() && f.alias == word)) return &f;
  }
  return nullptr;
}

int usage_error(const ModernRun& run, const std::string& what) {
  run.message("%s", what.c_str());
  std::fprintf(run.err, "usage: tolvan %s%.*s\n", run.dry_run ? "--dry-run " : "",
               static_cast<int>(run.command.usage.size()), run.command.usage.data());
  return kExitUsage;
}

bool is_option_word(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

// Reads the words from `first` on against the command's row: flags (anywhere before the
// operands are complete; "--" ends them), then the operands, then the rest for commands
// that take one. "-" is an operand (standard input or output).
int parse(ModernRun& run, const std::vector<std::string>& args, std::size_t first) {
  const ModernCommand& c = run.command;
  const std::size_t most = c.operands + c.optional_operands;
  bool options_done = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool operands_done = run.operands.size() >= c.operands;
    if (operands_done && c.takes_rest) {
      run.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (!options_done && word == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && is_option_word(word)) {
      const FlagSpec* flag = find_flag(c.flags, word);
      if (!flag) flag = find_flag(kCommonFlags, word);
      if (!flag) return usage_error(run, "unknown option " + word + " for " + std::string(c.name));
      if (!flag->takes_value) {
        run.flags.emplace_back(flag->name, std::nullopt);
        continue;
      }
      if (i + 1 >= args.size()) return usage_error(run, word + " needs a value");
      run.flags.emplace_back(flag->name, args[++i]);
      continue;
    }
    if (!c.many_images && !c.more_operands && run.operands.size() >= most) {
      return usage_error(run, "unexpected argument " + word);
    }
    run.operands.push_back(word);
  }
  if (run.operands.size() < c.operands) return usage_error(run, "missing operand");
  if (run.has_flag("--quiet") && run.has_flag("--verbose")) {
    return usage_error(run, "-q and -v exclude each other");
  }
  if (run.has_flag("--quiet")) run.verbosity = Verbosity::quiet;
  if (run.has_flag("--verbose")) run.verbosity = Verbosity::verbose;
  return kExitOk;
}

// The write policy of every command that modifies the image: the guard, then the atomic
// write to the image or to the command's output file ("-": standard output). A dry run
// guards and reports what would change instead.
int write_result(ModernRun& run) {
  const std::string target = run.output_path.value_or(run.image_path);
  ImageWriteBack writer(
      target, inspect::checked(run.facts(), run.image),
      run.output_path ? ImageWriteBack::Target::other_file : ImageWriteBack::Target::locked_image,
      run.image_path);
  const std::size_t had = writer.faults_before().size();
  if (had != 0) {
    run.warn("%s already had %zu fault%s; see tolvan --check %s", run.image_path.c_str(), had,
             had == 1 ? "" : "s", run.image_path.c_str());
  }
  const bool to_stream = !run.dry_run && target == platform::kStandardStream;
  run.step("checking the new image before it is written");
  const ImageWriteBack::Result result =
      writer.write_back(*run.new_image, !run.dry_run && !to_stream);
  switch (result) {
    case ImageWriteBack::Result::written:
      break;
    case ImageWriteBack::Result::refused:
      for (const std::string& line : refusal_lines(target, writer.refused_for())) {
        run.message("%s", line.c_str());
      }
      return kExitFailed;
    case ImageWriteBack::Result::cannot_write: {
      const platform::SystemError reason = platform::last_system_error();
      run.message(
          "cannot write %s: %s; it is unchanged (free space or make it writable, then "
          "run the command again)",
          target.c_str(), reason.text.c_str());
      return kExitFile;
    }
    case ImageWriteBack::Result::name_changed:
    case ImageWriteBack::Result::held_back: {
      run.message("%s", unwritten_reason(writer, result).c_str());
      return kExitFile;
    }
  }
  if (run.dry_run) return kExitOk;
  if (to_stream) {
    if (const int status = write_to_standard_output(run, *run.new_image, "image");
        status != kExitOk) {
      return status;
    }
  } else {
    run.step("%s written", target.c_str());
  }
  for (const std::string& line : run.done) run.note("%s", line.c_str());
  return kExitOk;
}

}  // namespace

std::string read_failure(const platform::FileContents& file, const platform::SystemError& reason) {
  switch (file.status) {
    case platform::ReadStatus::ok:
      return "read";
    case platform::ReadStatus::not_found:
      // A missing file keeps the words it always had; any other reason is the system's.
      return reason.missing ? "no such file, or not permitted" : reason.text;
    case platform::ReadStatus::directory:
      return "a directory, not an image file";
    case platform::ReadStatus::not_regular:
      return "not a regular file (\"-\" reads standard input)";
    case platform::ReadStatus::link:
      return "not a regular file";
    case platform::ReadStatus::locked:
      return "still in use by another run";
    case platform::ReadStatus::too_large:
      return platform::format("%llu bytes, more than the %llu an image may have",
                              static_cast<unsigned long long>(file.size),
                              static_cast<unsigned long long>(platform::kMaxImageSize));
    case platform::ReadStatus::failed:
      return "read error: " + reason.text;
  }
  return "read error";
}

namespace {

// Reads one image of the command line: "-" from standard input; a file under the run's
// exclusive lock when the command writes it, so that two runs on one image never interleave
// their reads and write-backs, else under a shared lock held for the read, so that it is
// never read half written in place. A wait for another run says so, and lasts as long as
// TOLVAN_LOCK_WAIT says.
int read_image(ModernRun& run, const std::string& path) {
  run.image_path = path;
  run.interrupted_writes.clear();
  if (path == platform::kStandardStream) {
    return run.read_input(path, platform::kMaxImageSize, run.image);
  }
  ImageRead read = read_image_locked(run, path, run.command.modifies_image && !run.dry_run);
  if (!read.bytes) return read.status;
  run.image = std::move(*read.bytes);
  // The dry run's DOS run says it itself.
  if (&run.command != &kDryRunCommand) {
    run.interrupted_writes = platform::interrupted_write_backups(path);
    for (const std::string& line : interrupted_write_lines(path, run.interrupted_writes)) {
      run.message("%s", line.c_str());
    }
  }
  return kExitOk;
}

// One image: read it, run the command, and apply the write policy to what it left.
int run_on_image(ModernRun& run, const std::string& path) {
  run.new_image.reset();
  run.forget_facts();
  run.output_path.reset();
  run.extracts.clear();
  run.done.clear();
  if (const int status = read_image(run, path); status != kExitOk) return status;
  run.step("read %s: %zu bytes", path.c_str(), run.image.size());
  int status = run.command.run(run);
  std::fflush(run.out);
  if (status != kExitOk) return status;
  if (run.command.modifies_image && run.new_image) status = write_result(run);
  if (status == kExitOk && run.dry_run) {
    const Bytes& after = run.new_image ? *run.new_image : run.image;
    std::fputs(inspect::change_report(run.image, run.facts(), after, run.extracts).c_str(),
               run.out);
  }
  return status;
}

}  // namespace

int write_to_standard_output(ModernRun& run, ByteView bytes, const char* what) {
  // Bytes on a terminal would be garbage on the screen, and lost.
  if (platform::is_terminal(run.out)) {
    run.message("standard output is a terminal; send the %s to a file or a pipe", what);
    return kExitUsage;
  }
  if (!platform::write_stream(run.out, bytes)) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot write standard output: %s; the %s is lost (send it where there is room)",
                reason.text.c_str(), what);
    return kExitFile;
  }
  return kExitOk;
}

const inspect::ImageReport& ModernRun::facts() const {
  if (!facts_) facts_ = inspect::inspect_image(image);
  return *facts_;
}

bool ModernRun::has_flag(std::string_view name) const {
  for (const auto& f : flags) {
    if (f.first == name) return true;
  }
  return false;
}

std::optional<std::string> ModernRun::flag_value(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& f : flags) {
    if (f.first == name) value = f.second;  // the last one given wins
  }
  return value;
}

void ModernRun::say(const char* prefix, const char* fmt, std::va_list args) const {
  const std::string text = platform::vformat(fmt, args);
  std::fflush(out);
  std::fprintf(err, "tolvan: %s%s\n", prefix, text.c_str());
}

void ModernRun::message(const char* fmt, ...) const {
  std::va_list args;
  va_start(args, fmt);
  say("", fmt, args);
  va_end(args);
}

void ModernRun::note(const char* fmt, ...) const {
  if (verbosity == Verbosity::quiet) return;
  std::va_list args;
  va_start(args, fmt);
  say("", fmt, args);
  va_end(args);
}

void ModernRun::warn(const char* fmt, ...) const {
  if (verbosity == Verbosity::quiet) return;
  std::va_list args;
  va_start(args, fmt);
  say("warning: ", fmt, args);
  va_end(args);
}

void ModernRun::step(const char* fmt, ...) const {
  if (verbosity != Verbosity::verbose) return;
  std::va_list args;
  va_start(args, fmt);
  say("", fmt, args);
  va_end(args);
}

int ModernRun::read_input(const std::string& name, std::uint64_t limit, Bytes& bytes) {
  platform::FileContents file;
  if (name == platform::kStandardStream) {
    if (stdin_taken) {
      message("standard input can be read once; name \"-\" for one input only");
      return kExitUsage;
    }
    stdin_taken = true;
    file = platform::read_stream(in, limit);
  } else {
    file = platform::read_regular_file(name, limit);
  }
  const platform::SystemError reason = platform::last_system_error();
  if (file.status != platform::ReadStatus::ok) {
    const bool stream = name == platform::kStandardStream;
    const std::string why =
        file.status == platform::ReadStatus::too_large
            ? platform::format("%llu bytes or more, more than the %llu it may have",
                               static_cast<unsigned long long>(file.size),
                               static_cast<unsigned long long>(limit))
            : read_failure(file, reason);
    message("cannot read %s: %s", stream ? "standard input" : name.c_str(), why.c_str());
    return kExitFile;
  }
  bytes = std::move(file.bytes);
  return kExitOk;
}

ImageRead read_image_locked(const ModernRun& run, const std::string& path, bool exclusive) {
  const std::optional<unsigned> wait_seconds = lock_wait_seconds(run.environment);
  if (!wait_seconds) {
    run.message("%s", lock_wait_problem(run.environment).c_str());
    return {std::nullopt, kExitUsage};
  }
  // A command that only reads an image holds a shared lock for the read, so that it never
  // reads an image half written in place.
  bool waited = false;
  long holder = 0;
  platform::LockWait wait;
  wait.seconds = *wait_seconds;
  wait.on_wait = [&](long pid) {
    holder = pid;
    if (!waited) run.note("%s", waiting_notice("on " + path, pid).c_str());
    waited = true;
  };
  platform::FileContents file =
      exclusive ? platform::lock_and_read_image(path, platform::kMaxImageSize, wait)
                : platform::read_image_shared(path, platform::kMaxImageSize, wait);
  const platform::SystemError reason = platform::last_system_error();
  if (file.status == platform::ReadStatus::locked) {
    run.message("%s", wait_ended_message(path, holder, *wait_seconds).c_str());
    return {std::nullopt, kExitFile};
  }
  if (file.status != platform::ReadStatus::ok) {
    run.message("cannot read %s: %s", path.c_str(), read_failure(file, reason).c_str());
    return {std::nullopt, kExitFile};
  }
  return {std::move(file.bytes), kExitOk};
}

bool is_modern_command_line(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  const std::string& first = args[1];
  return first == "-h" || first.rfind("--", 0) == 0;
}

std::span<const ModernCommand* const> modern_commands() {
  return kCommands;
}

std::span<const FlagSpec> common_flags() {
  return kCommonFlags;
}

int run_modern(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  const ModernCommand* command = find_command(args.at(1));
  if (!command) {
    std::fprintf(stderr, "tolvan: unknown command %s (tolvan --help lists them)\n",
                 args[1].c_str());
    return kExitUsage;
  }
  // "--dry-run --add IMAGE ...": a modern command that takes a dry run, run as one.
  std::size_t first = 2;
  bool dry_run = false;
  if (command == &kDryRunCommand && args.size() > 2 && args[2].rfind("--", 0) == 0) {
    const ModernCommand* inner = find_command(args[2]);
    if (!inner || !inner->dry_run) {
      std::fprintf(stderr,
                   "tolvan: --dry-run takes DOS commands (--dry-run IMAGE /cmd ...) or one "
                   "of --add, --extract and --release, not %s\n",
                   args[2].c_str());
      return kExitUsage;
    }
    command = inner;
    first = 3;
    dry_run = true;
  }
  ModernRun run{*command, args[0]};
  run.environment = environment;
  run.dry_run = dry_run;
  if (const int status = parse(run, args, first); status != kExitOk) return status;

  int status = kExitOk;
  if (!command->reads_image) {
    status = command->run(run);
  } else if (!command->many_images) {
    status = run_on_image(run, run.operands[0]);
  } else {
    run.images = run.operands.size();
    const std::vector<std::string> images = run.operands;
    for (const std::string& path : images) {
      status = std::max(status, run_on_image(run, path));
      ++run.image_index;
    }
  }
  // Data that did not reach standard output (a full disk under a redirection) is lost: a
  // script must not take the run for a success.
  if (std::fflush(run.out) != 0 || std::ferror(run.out)) {
    const platform::SystemError reason = platform::last_system_error();
    run.message(
        "cannot write standard output: %s; what the command printed is lost (send it "
        "where there is room)",
        reason.text.c_str());
    return kExitFile;
  }
  return status;
}

}  // namespace tolvan::cli
