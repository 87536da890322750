#pragma once
// The modern interface: "tolvan --list [--json] IMAGE" and its siblings, beside the DOS one.
//
// A run is modern when its first argument starts with "--" (or is "-h"); every other command
// line is a DOS one. Each command is one row (a ModernCommand beside its function): its name,
// its operands and flags, its help text, and whether it modifies the image. One dispatcher reads
// the command line against the row, reads the image, runs the command and, for a command
// that modifies the image, applies the write policy (check guard, atomic write) for all of
// them. Data goes to standard output, messages to standard error; no DOS screen emulation.
//
// Every command takes -q (errors only) and -v (what each step does); "-" names standard
// input for an image or a component, standard output for a file a command writes; "--"
// ends the options. Exit codes: 0 success; 1 the check found faults or a command failed;
// 2 usage error; 3 a file could not be read or written.

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/exit_codes.h"
#include "inspect/image_report.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace tolvan::cli {

struct FlagSpec {
  std::string_view name;        // "--json"
  bool takes_value;             // "--output FILE"
  std::string_view alias = {};  // "-o": the same flag
};

// How much a command says on standard error besides its errors.
enum class Verbosity { quiet, normal, verbose };

struct ModernCommand;

// What a command gets from the dispatcher and hands back to it.
struct ModernRun {
  ModernRun(const ModernCommand& c, std::string program_path)
      : command(c), program(std::move(program_path)) {}

  const ModernCommand& command;
  std::string program;                // argument 0
  std::vector<std::string> operands;  // in order; operand 0 is IMAGE (or FILE) for commands
                                      // that read it
  std::vector<std::pair<std::string, std::optional<std::string>>> flags;  // as given
  std::vector<std::string> rest;         // words after the operands (commands that take them)
  std::vector<std::string> environment;  // the program's environment strings
  std::FILE* out = stdout;               // data
  std::FILE* err = stderr;               // messages
  std::FILE* in = stdin;                 // "-" as an input
  Verbosity verbosity = Verbosity::normal;
  // "--dry-run --add ...": the command runs as it would, the dispatcher writes nothing and
  // prints what would change; a file the command would write is named in `extracts`.
  bool dry_run = false;
  std::vector<std::string> extracts;
  // Commands that take several images run once per image: `images` of them in all, this
  // one the `image_index`th (from 0).
  std::size_t images = 1;
  std::size_t image_index = 0;

  // Image commands: the image's path and bytes as read by the dispatcher.
  std::string image_path;
  Bytes image;
  // Backups of in-place writes of the image that were cut short (the image may be torn).
  std::vector<std::string> interrupted_writes;
  // Commands that modify the image leave the new bytes here (nothing: no change to write),
  // and may name another file to write them to (default: the image itself).
  std::optional<Bytes> new_image;
  std::optional<std::string> output_path;
  // What the change did, said (as notes) once it is written: a refused write did nothing.
  std::vector<std::string> done;

  // The facts of the image as read, gathered on first use and then kept: a command and the
  // write guard after it inspect the old image once between them.
  const inspect::ImageReport& facts() const;
  // Before the next image is read: its facts are gathered anew.
  void forget_facts() { facts_.reset(); }

  bool has_flag(std::string_view name) const;
  std::optional<std::string> flag_value(std::string_view name) const;
  // "tolvan: <message>" and a line end on standard error: an error, said whatever -q says.
  TOLVAN_PRINTF_FORMAT(2, 3) void message(const char* fmt, ...) const;
  // The same for what the command did (not with -q), a warning ("tolvan: warning: ...",
  // not with -q) and one step of its work (only with -v).
  TOLVAN_PRINTF_FORMAT(2, 3) void note(const char* fmt, ...) const;
  TOLVAN_PRINTF_FORMAT(2, 3) void warn(const char* fmt, ...) const;
  TOLVAN_PRINTF_FORMAT(2, 3) void step(const char* fmt, ...) const;
  // Reads the input `name` ("-": standard input, which a run reads once) whole, a regular
  // file of at most `limit` bytes, into `bytes`. Returns kExitOk, or says why not and
  // returns kExitFile (kExitUsage for standard input named twice).
  int read_input(const std::string& name, std::uint64_t limit, Bytes& bytes);
  bool stdin_taken = false;

 private:
  // "tolvan: ", the prefix, the formatted text and a line end on standard error, standard
  // output flushed first.
  TOLVAN_PRINTF_FORMAT(3, 0) void say(const char* prefix, const char* fmt, std::va_list args) const;

  mutable std::optional<inspect::ImageReport> facts_;
};

// One row of the table: each command's row stands beside its function, in its own file.
struct ModernCommand {
  std::string_view name = {};   // "--list"
  std::string_view usage = {};  // "--list [--json] IMAGE"
  std::string_view help = {};   // one line for --help
  std::size_t operands = 0;     // operands that must follow (IMAGE counts)
  // Operands that may follow those: a command of several forms ("--rom-info FILE" and
  // "--rom-info IMAGE MEMBER") tells them apart by the count. Not with takes_rest.
  std::size_t optional_operands = 0;
  bool takes_rest = false;               // more words may follow the operands: ModernRun::rest
  bool more_operands = false;            // more operands may follow (FILE...); flags anywhere
  bool reads_image = false;              // operand 0 is IMAGE: the dispatcher reads it first
  bool many_images = false;              // IMAGE...: every operand is an image, run in turn
  bool modifies_image = false;           // the command may leave new bytes: the dispatcher guards
                                         // and writes them
  bool dry_run = false;                  // "--dry-run" may come before it
  std::span<const FlagSpec> flags = {};  // the flags it takes
  int (*run)(ModernRun& run) = nullptr;  // returns an ExitCode
};

// True when the command line is a modern one (first argument "--..." or "-h").
bool is_modern_command_line(const std::vector<std::string>& args);

// Runs a modern command line (args[0] is the program) and returns its exit code.
int run_modern(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// The table, in the order --help shows it.
std::span<const ModernCommand* const> modern_commands();

// The rows, one per command, each defined beside its function (modern_list.cpp, ...).
extern const ModernCommand kHelpCommand;
extern const ModernCommand kShortHelpCommand;
extern const ModernCommand kVersionCommand;
extern const ModernCommand kListCommand;
extern const ModernCommand kCheckCommand;
extern const ModernCommand kUnpackCommand;
extern const ModernCommand kRepackCommand;
extern const ModernCommand kDryRunCommand;
extern const ModernCommand kReportCommand;
extern const ModernCommand kDiffCommand;
extern const ModernCommand kReportDiffCommand;
extern const ModernCommand kMicrocodeCommand;
extern const ModernCommand kMicrocodeAddCommand;
extern const ModernCommand kMicrocodeRemoveCommand;
extern const ModernCommand kMicrocodeExtractCommand;
extern const ModernCommand kMakeLogoCommand;
extern const ModernCommand kSetLogoCommand;
extern const ModernCommand kRomInfoCommand;
extern const ModernCommand kRomSetIdCommand;
extern const ModernCommand kRomFixSumCommand;
extern const ModernCommand kAddCommand;
extern const ModernCommand kExtractCommand;
extern const ModernCommand kReleaseCommand;

// Why a file could not be read, in words for "cannot read X: ..."; `reason`: the system's,
// taken right after the read.
std::string read_failure(const platform::FileContents& file, const platform::SystemError& reason);

// Writes bytes a command produces to standard output ("-" as its file), never onto a
// terminal (`what` names them in the message then). Returns an exit code.
int write_to_standard_output(ModernRun& run, ByteView bytes, const char* what);

// The flags every command takes (-q, -v).
std::span<const FlagSpec> common_flags();

// An image read for a command: its bytes, or nothing with the exit status (the message said).
struct ImageRead {
  std::optional<Bytes> bytes;
  int status = kExitOk;
};
// Reads an image as the dispatcher reads IMAGE: under a shared lock held for the read, or
// (`exclusive`, for a command that writes it) under the run's exclusive lock; a wait for
// another run says so, and lasts as long as TOLVAN_LOCK_WAIT says.
ImageRead read_image_locked(const ModernRun& run, const std::string& path, bool exclusive);

}  // namespace tolvan::cli
