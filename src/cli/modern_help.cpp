// --help and --version.
#include <algorithm>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/modern_commands.h"
#include "platform/console.h"

#ifndef TOLVAN_VERSION
#error "TOLVAN_VERSION comes from the CMake project version"
#endif

namespace tolvan::cli {

namespace {

// A line may fill all 80 columns; a single word longer than that is not split and runs past them.
constexpr std::size_t kWidth = 80;

// The words of `text` in lines of at most kWidth columns, the first after `first`, the
// others indented by `indent` spaces.
std::string wrapped(std::string_view first, std::string_view text, std::size_t indent) {
  std::string out(first);
  std::size_t column = out.size();
  // True while the next word needs no space before it: "  tolvan" gets one added, while "      "
  // or an empty `first` does not.
  bool line_start = first.empty() || first.back() == ' ';
  std::size_t at = 0;
  while (at < text.size()) {
    // After the last word find() gives npos, which min() turns into the text's size; `at` then
    // passes the end and the loop stops. Runs of spaces give empty words, which are skipped, so
    // they shrink to one space.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // The 1 is the separating space: at column 75 a word of 4 still fits (80), one of 5 moves
    // down. Without the `line_start` test an overlong word at the start of a line would leave a
    // blank line above it.
    if (!line_start && column + 1 + word.size() > kWidth) {
      out.push_back('\n');
      out.append(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
  }
  return out + "\n";
}

}  // namespace

int modern_help(ModernRun& run) {
  std::FILE* out = run.out;
  std::fputs("Usage (the modern interface; DOS command lines further below):\n", out);
  for (const ModernCommand* c : modern_commands()) {
    // The -h row runs this same function, so listing it would show the help entry twice. The test
    // compares addresses, so the table must point at the row itself.
    if (c == &kShortHelpCommand) continue;
    // "  tolvan " takes 9 columns, so continuation lines at 10 sit one column inside the usage
    // text.
    const std::string usage = wrapped("  tolvan", c->usage, 10);
    std::fputs(usage.c_str(), out);
    std::fputs(wrapped("      ", c->help, 6).c_str(), out);
  }
  std::fputs("\n", out);
  std::fputs(
      wrapped("",
              "KIND is a DOS switch without its slash (pci, logo, oem0; group:5, other:8000) "
              "or a kind as --list names it. MEMBER is the listing's index, a kind with its "
              "slot (pci:B, vga2) or a stored name. \"-\" stands for standard input (an "
              "image, a component) or standard output (-o -, --output -). Every command "
              "takes -q (errors only) and -v (each step it takes); -- ends the options.",
              0)
          .c_str(),
      out);
  std::fputs("\n", out);
  std::fputs(wrapped("",
                     "Exit codes: 0 success; 1 the check found faults or a command failed; 2 usage "
                     "error; 3 a file could not be read or written. An image whose name starts "
                     "with \"--\" is given as ./--name.",
                     0)
                 .c_str(),
             out);
  std::fputs(
      "\nThe DOS interface (every command line whose first argument does not start with\n"
      "\"--\"):\n",
      out);
  // Built on `run.out`, so the DOS usage follows the text above in the same stream; it is flushed
  // before the console goes out of scope.
  platform::Console console(out, run.err, false);
  print_usage(run.program, console);
  console.flush();
  return kExitOk;
}

// TOLVAN_VERSION must expand to a string, as it is printed with %s.
int modern_version(ModernRun& run) {
  std::fprintf(run.out, "tolvan %s\n", TOLVAN_VERSION);
  return kExitOk;
}

// With no operands and `reads_image` left false, help needs no image.
const ModernCommand kHelpCommand{
    .name = "--help",
    .usage = "--help",
    .help = "this help, and the usage of both interfaces",
    .run = modern_help,
};

const ModernCommand kShortHelpCommand{
    .name = "-h",
    .usage = "-h",
    .help = "the same as --help",
    .run = modern_help,
};

const ModernCommand kVersionCommand{
    .name = "--version",
    .usage = "--version",
    .help = "show the version",
    .run = modern_version,
};

}  // namespace tolvan::cli
