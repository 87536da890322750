#pragma once
// Byte-mode files by path, the way the tool's work files need them: bounded whole-file
// reads of regular files, work files created afresh (never written through a link),
// delete, rename, and the write-back of the image.
//
// This header is the interface; files_posix.cpp (and a Win32 file on Windows) implement it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tolvan::platform {

// Largest image and component file the tool reads; anything larger is refused before a
// byte of it is read.
inline constexpr std::uint64_t kMaxImageSize = 64ULL * 1024 * 1024;
inline constexpr std::uint64_t kMaxComponentSize = 16ULL * 1024 * 1024;

enum class FileKind { missing, regular, directory, other };

struct FileStatus {
  FileKind kind = FileKind::missing;
  std::uint64_t size = 0;  // of a regular file
};

// What the name denotes, a symbolic link followed.
FileStatus file_status(const std::string& path);

enum class ReadStatus {
  ok,
  not_found,    // missing or not permitted
  directory,    // a directory
  not_regular,  // a pipe, device, socket
  too_large,    // a regular file above the limit; `size` says how large
  link,         // a symbolic link, which read_unlinked_file never follows
  locked,       // another run held the image's lock for longer than the wait allows
  failed        // a read error
};

struct FileContents {
  ReadStatus status = ReadStatus::failed;
  std::uint64_t size = 0;
  Bytes bytes;
};

// Opens the file once, without waiting on a pipe or device, and reads it whole when it is a
// regular file of at most `limit` bytes.
FileContents read_regular_file(const std::string& path, std::uint64_t limit);

// The same for a file of a folder that may come from someone else (an unpacked image's
// folder): a symbolic link under the name is refused, never followed, so that the folder
// cannot have another file of this system read into an image. A link reads as `link`. The
// same for a name the user did not type (a default source such as "SMI.BIN").
FileContents read_unlinked_file(const std::string& path, std::uint64_t limit);

// The whole regular file of at most kMaxImageSize bytes, or nothing (missing, unreadable,
// not a regular file, too large).
std::optional<Bytes> read_file(const std::string& path);
// True when the file can be opened for reading (never waits on a pipe).
bool can_open_for_reading(const std::string& path);
// True when the file can be opened for reading and writing (never waits on a pipe).
bool can_open_for_update(const std::string& path);

// Makes `path` a new regular file holding the bytes: a fresh temporary file in the same
// folder, renamed over the name. Whatever was under the name before (a file, a symbolic
// link, a pipe) is replaced, never written through. False on any failure (a directory
// under the name included); the name is then as it was.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);
// Removes the name (a symbolic link itself, never its target; never a directory).
bool remove_file(const std::string& path);
// Renames in one step, replacing an existing target (a link under the target name is
// replaced, not followed).
bool rename_file(const std::string& from, const std::string& to);

// The write-back of an image to a name the user typed (the image itself, --output OUT): a
// symbolic link is followed so that the real file is changed and the link stays. Fails, with
// the file unchanged, when the user may not write the file itself. Keeps the file's mode,
// and its owner and group as far as the user may set them. A file with one name is replaced
// atomically: a temporary file in its folder, flushed and synced, renamed over it. A file
// with several hard links is written in place, so that all its names keep naming it: the
// old bytes go first to a backup copy beside it, written under a temporary name, synced and
// then given its name "<name>.tolvan-backup-<pid>", which is removed once the write has
// completed (after a crash it holds the old image: interrupted_write_backups finds it).
// When the file is the image this process holds locked (run_lock.h), the lock moves to the
// new file before it takes the name. Termination signals wait until the write-back is done.
// False on any failure; the file is then unchanged.
bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// True when the name itself is a symbolic link (or, on Windows, another reparse point).
bool is_symbolic_link(const std::string& path);

// The backup copies of in-place write-backs that ended before they completed (their run was
// killed, or the system went down) beside the file `path` denotes, under any of its names in
// that folder. Each holds the file as it was before that write; the file itself may be torn.
// A copy whose run is still going is not one of them.
std::vector<std::string> interrupted_write_backups(const std::string& path);
// What follows the file's name in a backup's name, before the pid.
inline constexpr const char* kBackupInfix = ".tolvan-backup-";

// True when both names denote the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);

}  // namespace tolvan::platform
