#pragma once
// The command loop: one command after another until the command line ends or a command
// ends the run; every command that changed the image is finished and written back.

#include "cli/command_line.h"
#include "components/run_context.h"

namespace tolvan::cli {

// Runs the commands and returns the exit status (1 when "/err" was given and a command
// failed, or when the image cannot be written back).
int run_commands(components::RunContext& ctx, const Arguments& args, const Settings& settings);

}  // namespace tolvan::cli
