#pragma once
// The command loop: one command after another until the command line ends or a command
// ends the run; every command that changed the image is finished and written back.

#include "cli/command_line.h"
#include "components/run_context.h"
#include "inspect/image_report.h"

namespace tolvan::cli {

// The facts of an image gathered already (by a modern command that read it), for the write
// guard of the image's first write-back when the run works on those very bytes.
struct GatheredFacts {
  ByteView image;
  const inspect::ImageReport& facts;
};

// Runs the commands and returns the exit status (1 when "/err" was given and a command
// failed, or when the image cannot be written back).
int run_commands(components::RunContext& ctx, const Arguments& args, const Settings& settings,
                 const GatheredFacts* gathered = nullptr);

}  // namespace tolvan::cli
