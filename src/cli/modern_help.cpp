// --help and --version.
#include "cli/command_line.h"
#include "cli/modern_commands.h"
#include "platform/console.h"

#ifndef TOLVAN_VERSION
#error "TOLVAN_VERSION comes from the CMake project version"
#endif

namespace tolvan::cli {

int modern_help(ModernRun& run) {
  std::FILE* out = run.out;
  std::fputs("Usage:\n", out);
  for (const ModernCommand* c : modern_commands()) {
    if (c == &kShortHelpCommand) continue;
    std::fprintf(out, "  tolvan %-30.*s %.*s\n", static_cast<int>(c->usage.size()), c->usage.data(),
                 static_cast<int>(c->help.size()), c->help.data());
  }
  std::fputs(
      "\nExit codes: 0 success; 1 the check found faults or a command failed; 2 usage error;\n"
      "3 a file could not be read or written. An image whose name starts with \"--\" is given\n"
      "as ./--name.\n"
      "\nThe DOS interface (every command line whose first argument does not start with\n"
      "\"--\"):\n",
      out);
  platform::Console console(out, run.err, false);
  print_usage(run.program, console);
  console.flush();
  return kExitOk;
}

int modern_version(ModernRun& run) {
  std::fprintf(run.out, "tolvan %s\n", TOLVAN_VERSION);
  return kExitOk;
}

const ModernCommand kHelpCommand{
    .name = "--help",
    .usage = "--help",
    .help = "show this help and the usage of both interfaces",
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
