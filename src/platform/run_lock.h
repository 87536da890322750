#pragma once
// Advisory locks that keep runs apart: an exclusive one on the image file and one on the
// folder of the work files, both held until the process ends, and a shared one on the image
// for a run that only reads it, held for the read. They are always taken in that order
// (image, then folder), so two runs cannot wait on each other in a circle. A lock belongs to
// the process: there is one run per process.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace tolvan::platform {

// How a run waits for a lock another run holds.
struct LockWait {
  // Called once, before the first wait, with the process id of the holder (0 when the
  // system cannot tell).
  std::function<void(long holder)> on_wait = {};
  // The longest wait in seconds; 0 waits for ever.
  unsigned seconds = 0;
};

// Opens the image once for reading, checks that it is a regular file of at most `limit`
// bytes, locks it exclusively (waiting for another run that holds it) and reads it. An image
// that was replaced while this run waited is opened again, so the lock is on the file that
// has the name. On success the lock is held until the process ends (a write-back moves it to
// the new file); on any other status no lock is held and nothing was read. `locked`: the wait
// reached its limit.
FileContents lock_and_read_image(const std::string& path, std::uint64_t limit,
                                 const LockWait& wait);

// The same under a shared lock, given up once the image is read: it waits for a run that
// writes the image, so that a read never sees an image half written in place, and lets other
// readers read at the same time.
FileContents read_image_shared(const std::string& path, std::uint64_t limit, const LockWait& wait);

// How the write-back of the locked image ended.
enum class WriteBack {
  written,
  failed,        // nothing written: the file is as it was
  name_changed,  // the name no longer leads to the file this run read and locked (it was
                 // replaced, removed or made a link to another file meanwhile): nothing was
                 // written, to either file
};

// write_file_atomic for the image this run read with lock_and_read_image under `path`: it
// writes only to the file that was locked, and only while `path` still leads to it.
WriteBack write_locked_image(const std::string& path, std::span<const std::uint8_t> bytes);

enum class FolderLock {
  locked,
  not_locked,  // the folder cannot be opened: the run goes on unlocked
  timed_out,   // the wait reached its limit
};

// Locks the folder of the work files (waiting for another run that holds it).
FolderLock lock_work_folder(const std::string& folder, const LockWait& wait);

// Gives up both locks (for tests; a run keeps them to its end).
void release_run_locks();

}  // namespace tolvan::platform
