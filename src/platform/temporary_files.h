#pragma once
// The run's temporary files: created beside the file they will become, named with the
// tool's pattern and the process id, removed at exit, on SIGINT, SIGTERM, SIGHUP and
// SIGPIPE, and, when a run was killed outright, by the next run in that folder.

#include <string>

namespace tolvan::platform {

// A fresh, empty file in the folder of `beside` (the file it is meant to become) with a
// unique name of the tool's pattern (".tolvan-<pid>-XXXXXX"); it has the mode a plain
// create would give it. The name is removed at program exit and on a termination signal
// if it still exists. Empty when no file can be created.
std::string create_temporary_file(const std::string& beside);
// Stops tracking a temporary name (after it was renamed to its final name).
void release_temporary_file(const std::string& name);
// Removes every temporary file made so far that still exists.
void remove_temporary_files();

// Removes, in `folder`, the temporary files of the tool's pattern whose process is no
// longer running (left by a run that was killed outright). Returns how many it removed.
int remove_stale_temporaries(const std::string& folder);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files and end the
// program with status 128 + the signal number.
void install_termination_cleanup();

// While one exists, termination signals are held back and take effect when the last one
// ends (a write-back is never cut in half).
class TerminationDeferred {
 public:
  TerminationDeferred();
  ~TerminationDeferred();
  TerminationDeferred(const TerminationDeferred&) = delete;
  TerminationDeferred& operator=(const TerminationDeferred&) = delete;
};

}  // namespace tolvan::platform
