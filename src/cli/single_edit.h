#pragma once
// The DOS operations (add, release, extract) run on one image in memory for the modern
// commands that work on one member: each runs exactly as the DOS command loop runs a
// command, with its work files in a private folder (nothing is left in the current
// directory) and its screen output kept for the command to print as it sees fit.

#include <functional>
#include <string>
#include <vector>

#include "cli/modern_commands.h"
#include "components/run_context.h"

namespace tolvan::cli {

struct EditResult {
  bool ok = false;
  Bytes image;                        // the image after the operations, checksums finished
  bool changed = false;               // the operations changed its bytes
  std::string said;                   // what they printed, standard output and error alike
  std::vector<std::string> warnings;  // the warnings they gave
  std::string work_folder;            // where their work files were (gone when done)
};

// Runs `operations` on a copy of run.image (its layout must read: the caller checks) in a
// context whose console is kept in EditResult::said. `operations` returns true when every
// operation it ran succeeded; a fatal codec error counts as a failure, with its message in
// `said`. `keep` is called, while the work folder still exists, after the operations.
EditResult run_operations(const ModernRun& run,
                          const std::function<bool(components::RunContext&)>& operations,
                          const std::function<void(const EditResult&)>& keep = {});

// Prints what the operations said: on failure every line as an error; with -v every line
// as a step; else nothing. Then their warnings (not with -q).
void tell(const ModernRun& run, const EditResult& result);

// The layout of run.image, or a message (and nothing) when it does not read.
bool layout_reads(const ModernRun& run);

// One line per member the edit added, replaced or removed, then the space left, said once
// the image is written (ModernRun::done).
void tell_changes(ModernRun& run, ByteView before, ByteView after);

}  // namespace tolvan::cli
