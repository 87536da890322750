#pragma once
// The exit statuses of the modern interface and of the operations it runs (unpack, repack,
// the single-member commands). The DOS interface has its own: 0, or 1 with "/err".

namespace tolvan {

enum ExitCode : int {
  kExitOk = 0,      // done; for --check and --diff: nothing found
  kExitFailed = 1,  // the check found faults, a command failed, or a write was refused
  kExitUsage = 2,   // the command line is wrong
  kExitFile = 3,    // a file could not be read or written
};

}  // namespace tolvan
