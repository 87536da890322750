#pragma once
// What the POSIX file code shares between its files (not part of the interface).

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"
#include "platform/run_lock.h"

namespace tolvan::platform::posix {

// Writes every byte (retrying after a signal). False on any failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes);

// Reads an open file whole when it is a regular file of at most `limit` bytes.
FileContents read_open_file(int fd, std::uint64_t limit);

// The status read_regular_file gives for what the name denotes before it is opened:
// ok for a regular file, else not_found, directory or not_regular.
ReadStatus kind_before_open(const std::string& path);

// Opens for reading without waiting on a pipe and without taking a terminal.
int open_for_reading(const std::string& path);

// How a temporary file starts: with the mode a plain create would give it, or private
// (0600) for one that takes an existing file's mode before it gets any bytes.
enum class TemporaryAccess { as_created, private_file };

// Creates a temporary file of the tool's pattern in the folder of `beside`, tracked like
// create_temporary_file's, and returns it open for reading and writing (-1 when none can be
// made).
int open_temporary_file(const std::string& beside, std::string& name,
                        TemporaryAccess access = TemporaryAccess::as_created);
// The same in the open folder `folder_fd`, which `folder` names (for the tracked name).
int open_temporary_file_at(int folder_fd, const std::string& folder, std::string& name,
                           TemporaryAccess access = TemporaryAccess::as_created);

// A private folder (folders.h) is removed with what it holds on a termination signal, until
// it is given up (before its normal removal).
void track_private_folder(const std::string& path);
void release_private_folder(const std::string& path);

// The folder part of a path ("." when it has none) and the part after it.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
// The real file behind a name (symbolic links resolved), or the name itself.
std::string resolved_path(const std::string& path);

// True when the two statuses are of one file (device and inode).
inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when no process has the id any more, or when it is this process's own (a name with
// it comes from an earlier process that had the id): what a dead run left may be removed.
bool process_gone(long pid);

// The image lock as the write-back sees it (run_lock_posix.cpp): the descriptor that holds
// it (-1 when this process holds none), and its move to the descriptor of the file that
// replaces the image (locked already); the old descriptor is closed.
int held_image_lock();
void move_image_lock(int fd);

// What write_file_atomic and write_locked_image share: the write-back to the file `path`
// denotes (symbolic links followed). With `expected` given, that file must be the one
// `expected` describes; it is checked in the open folder the write then works in, right
// before the rename or the in-place write, and the write is refused (nothing written) when
// the name leads elsewhere.
WriteBack write_back(const std::string& path, std::span<const std::uint8_t> bytes,
                     const struct stat* expected);

}  // namespace tolvan::platform::posix
