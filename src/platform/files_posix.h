#pragma once
// What the POSIX file code shares between its files (not part of the interface).

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"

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
// create_temporary_file's, and returns it open for writing (-1 when none can be made).
int open_temporary_file(const std::string& beside, std::string& name,
                        TemporaryAccess access = TemporaryAccess::as_created);

// A private folder (folders.h) is removed with what it holds on a termination signal, until
// it is given up (before its normal removal).
void track_private_folder(const std::string& path);
void release_private_folder(const std::string& path);

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path);

}  // namespace tolvan::platform::posix
