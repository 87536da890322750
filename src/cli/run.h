#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_loop.h"
#include "components/run_context.h"
#include "platform/console.h"

namespace tolvan::cli {

// A DOS run that writes nothing outside `work_folder`: its work files go there, the image
// and an extract's file are not written, and `record` says what would have been.
struct DryRun {
  std::string work_folder;
  mutable components::DryRunRecord record;
  // The image's bytes when they were read already (from standard input): the run takes
  // them instead of reading the image file.
  const std::vector<std::uint8_t>* image = nullptr;
  // The image as the caller read it, with its facts, when it has them: the write guard
  // then does not inspect those bytes again.
  const GatheredFacts* gathered = nullptr;
};

// A DOS command line from start to end: the commands, the "/err" report, a fatal codec
// error's message; returns the exit status. With `dry_run`, as described there.
int run_dos(Arguments& args, const std::vector<std::string>& environment,
            platform::Console& console, const DryRun* dry_run);

// The program's entry: reads the command line, carries out its commands on the image and
// returns the exit status.
int run(int argc, char** argv, char** envp);

}  // namespace tolvan::cli
