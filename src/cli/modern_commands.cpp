// The table of modern commands and the dispatcher that enforces their write policy.
#include "cli/modern_commands.h"

#include <cstdarg>

#include "cli/write_back.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/run_lock.h"

namespace tolvan::cli {
namespace {

// The modern commands, in the order --help shows them. To add one:
//   1. write `int modern_NAME(ModernRun& run)` and its row `const ModernCommand kNameCommand`
//      (designated initialisers: name, usage, help, and what it needs of the rest) in a file
//      of its own (src/cli/modern_NAME.cpp), and declare the row in modern_commands.h;
//   2. list the row here.
// A command that modifies the image sets run.new_image (and run.output_path for another
// target) and returns kExitOk; the dispatcher then guards and writes, so no command writes
// the image itself. Any other file a command writes is its own to write.
const ModernCommand* const kCommands[] = {
    &kHelpCommand,         &kShortHelpCommand,       &kVersionCommand,
    &kListCommand,         &kCheckCommand,           &kUnpackCommand,
    &kRepackCommand,       &kDryRunCommand,          &kReportCommand,
    &kDiffCommand,         &kReportDiffCommand,      &kMicrocodeCommand,
    &kMicrocodeAddCommand, &kMicrocodeRemoveCommand, &kMicrocodeExtractCommand,
    &kMakeLogoCommand,     &kSetLogoCommand,         &kRomInfoCommand,
    &kRomSetIdCommand,     &kRomFixSumCommand,
};

const ModernCommand* find_command(std::string_view name) {
  for (const ModernCommand* c : kCommands) {
    if (c->name == name) return c;
  }
  return nullptr;
}

const FlagSpec* find_flag(const ModernCommand& c, std::string_view name) {
  for (const FlagSpec& f : c.flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

int usage_error(const ModernRun& run, const std::string& what) {
  run.message("%s", what.c_str());
  std::fprintf(run.err, "usage: tolvan %.*s\n", static_cast<int>(run.command.usage.size()),
               run.command.usage.data());
  return kExitUsage;
}

// Reads the words after the command name against its row: flags (anywhere before the
// operands are complete), then the operands, then the rest for commands that take one.
int parse(ModernRun& run, const std::vector<std::string>& args) {
  const ModernCommand& c = run.command;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool operands_done = run.operands.size() == c.operands + c.optional_operands;
    if (operands_done && c.takes_rest) {
      run.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (word.size() > 1 && word[0] == '-' && word[1] == '-') {
      const FlagSpec* flag = find_flag(c, word);
      if (!flag) return usage_error(run, "unknown option " + word + " for " + std::string(c.name));
      if (!flag->takes_value) {
        run.flags.emplace_back(word, std::nullopt);
        continue;
      }
      if (i + 1 >= args.size()) return usage_error(run, word + " needs a value");
      run.flags.emplace_back(word, args[++i]);
      continue;
    }
    if (operands_done && !c.more_operands) return usage_error(run, "unexpected argument " + word);
    run.operands.push_back(word);
  }
  if (run.operands.size() < c.operands) return usage_error(run, "missing operand");
  return kExitOk;
}

// The write policy of every command that modifies the image: the guard, then the atomic
// write to the image or to the command's output file.
int write_result(ModernRun& run) {
  const std::string target = run.output_path.value_or(run.image_path);
  ImageWriteBack writer(target, run.image);
  switch (writer.write_back(*run.new_image)) {
    case ImageWriteBack::Result::written:
      return kExitOk;
    case ImageWriteBack::Result::refused:
      for (const std::string& line : refusal_lines(target, writer.refused_for())) {
        std::fprintf(run.err, "tolvan: %s\n", line.c_str());
      }
      return kExitFailed;
    case ImageWriteBack::Result::cannot_write:
      run.message("cannot write %s", target.c_str());
      return kExitFile;
  }
  return kExitFailed;
}

}  // namespace

std::string read_failure(const platform::FileContents& file) {
  switch (file.status) {
    case platform::ReadStatus::ok:
      return "read";
    case platform::ReadStatus::not_found:
      return "no such file, or not permitted";
    case platform::ReadStatus::directory:
      return "a directory, not an image file";
    case platform::ReadStatus::not_regular:
      return "not a regular file";
    case platform::ReadStatus::too_large:
      return platform::format("%llu bytes, more than the %llu an image may have",
                              static_cast<unsigned long long>(file.size),
                              static_cast<unsigned long long>(platform::kMaxImageSize));
    case platform::ReadStatus::failed:
      return "read error";
  }
  return "read error";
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

void ModernRun::message(const char* fmt, ...) const {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = platform::vformat(fmt, args);
  va_end(args);
  std::fflush(out);
  std::fprintf(err, "tolvan: %s\n", text.c_str());
}

bool is_modern_command_line(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  const std::string& first = args[1];
  return first == "-h" || first.rfind("--", 0) == 0;
}

std::span<const ModernCommand* const> modern_commands() {
  return kCommands;
}

int run_modern(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  const ModernCommand* command = find_command(args.at(1));
  if (!command) {
    std::fprintf(stderr, "tolvan: unknown command %s (tolvan --help lists them)\n",
                 args[1].c_str());
    return kExitUsage;
  }
  ModernRun run{*command, args[0]};
  run.environment = environment;
  if (const int status = parse(run, args); status != kExitOk) return status;

  if (command->reads_image) {
    run.image_path = run.operands[0];
    // A command that writes the image locks it first, as a DOS run does, so that two runs on
    // one image never interleave their reads and write-backs.
    bool waited = false;
    const auto notice = [&] {
      if (!waited)
        run.message("Waiting for another run on %s to finish...", run.image_path.c_str());
      waited = true;
    };
    platform::FileContents file =
        command->modifies_image
            ? platform::lock_and_read_image(run.image_path, platform::kMaxImageSize, notice)
            : platform::read_regular_file(run.image_path, platform::kMaxImageSize);
    if (file.status != platform::ReadStatus::ok) {
      run.message("cannot read %s: %s", run.image_path.c_str(), read_failure(file).c_str());
      return kExitFile;
    }
    run.image = std::move(file.bytes);
  }
  int status = command->run(run);
  std::fflush(run.out);
  if (status == kExitOk && command->modifies_image && run.new_image) status = write_result(run);
  // Data that did not reach standard output (a full disk under a redirection) is lost: a
  // script must not take the run for a success.
  if (std::fflush(run.out) != 0 || std::ferror(run.out)) {
    std::fprintf(run.err, "tolvan: cannot write standard output\n");
    return kExitFile;
  }
  return status;
}

}  // namespace tolvan::cli
