#pragma once
// Folders: creating one, telling whether one is empty, and a private scratch folder in which
// an operation that keeps work files in the current directory can run without touching the
// caller's current directory.

#include <functional>
#include <optional>
#include <string>

namespace tolvan::platform {

enum class FolderState { missing, empty, not_empty, not_a_folder };

// What is at `path` (a symbolic link is followed).
FolderState folder_state(const std::string& path);

// Creates the folder (its parent must exist). False when it cannot be created.
bool make_folder(const std::string& path);

// The absolute form of a path (the current directory prepended to a relative one).
std::string absolute_path(const std::string& path);

// Runs `work` with the current directory set to a fresh private folder in the system's
// temporary directory, then returns to the directory the caller had and removes the folder
// with everything in it. False (and `work` is not run) when the folder cannot be made.
// Exceptions from `work` pass through after the same clean-up.
bool run_in_scratch_folder(const std::function<void()>& work);

}  // namespace tolvan::platform
