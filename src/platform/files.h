#pragma once
// Byte-mode files in the current directory or by path, the way the tool's work files need
// them: whole-file reads and writes, delete, rename, temporary names removed at exit, and
// the atomic write-back of the image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvan::platform {

using Bytes = std::vector<std::uint8_t>;

// The whole file, or nothing when it cannot be opened or read.
std::optional<Bytes> read_file(const std::string& path);
// Up to `limit` bytes from the start of the file.
std::optional<Bytes> read_file_prefix(const std::string& path, std::size_t limit);
bool file_exists(const std::string& path);
bool can_open_for_reading(const std::string& path);
// True when the file can be opened for reading and writing.
bool can_open_for_update(const std::string& path);

// Creates or truncates the file and writes the bytes. False on any failure.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);
bool remove_file(const std::string& path);
// Renames in one step, replacing an existing target.
bool rename_file(const std::string& from, const std::string& to);

// Writes the bytes to a temporary file in the target's directory, flushes and syncs it,
// keeps the target's file mode and renames it over the target. A symbolic link is followed
// so that the real file is replaced and the link stays. False on any failure; the target
// is then unchanged.
bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// True when both names denote the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);

// A fresh, empty file in the current directory with a unique name; the name is removed at
// program exit if the file still exists. Empty when no file can be created.
std::string create_temporary_file(const std::string& prefix);
// Stops tracking a temporary name (after it was renamed to its final name).
void release_temporary_file(const std::string& name);
// Removes every temporary file made so far that still exists.
void remove_temporary_files();

}  // namespace tolvan::platform
