#pragma once
// Exclusive advisory locks that keep two runs apart: one on the image file, one on the
// folder of the work files, both held until the process ends. They are always taken in
// that order (image, then folder), so two runs cannot wait on each other in a circle. A
// lock belongs to the process: there is one run per process.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace tolvan::platform {

// Called once, before the first wait, when another run holds a lock.
using WaitNotice = std::function<void()>;

// Opens the image once for reading, checks that it is a regular file of at most `limit`
// bytes, locks it (waiting for another run that holds it) and reads it. An image that was
// replaced while this run waited is opened again, so the lock is on the file that has the
// name. On success the lock is held until the process ends (a write-back moves it to the
// new file); on any other status no lock is held and nothing was read.
FileContents lock_and_read_image(const std::string& path, std::uint64_t limit,
                                 const WaitNotice& on_wait);

// Locks the folder of the work files (waiting for another run that holds it). False when
// the folder cannot be opened; the run then goes on unlocked.
bool lock_work_folder(const std::string& folder, const WaitNotice& on_wait);

// Gives up both locks (for tests; a run keeps them to its end).
void release_run_locks();

}  // namespace tolvan::platform
