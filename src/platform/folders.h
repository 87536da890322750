#pragma once
// Private folders: a fresh folder only this user can enter, and its removal with what it
// holds. A dry run and a repack's adds keep their work files in one. Also: what lies at a path, and
// creating a folder (unpack).

#include <optional>
#include <string>

namespace tolvan::platform {

// A new, empty folder only this user can enter, named from `prefix`, in the temporary
// directory ($TMPDIR, else /tmp; on Windows %TEMP%). Nothing when it cannot be made.
std::optional<std::string> create_private_folder(const std::string& prefix);

// Private folders are named "<prefix><pid>-XXXXXX". Removes, from the temporary directory,
// those of this user whose process is gone (a run killed outright). Returns how many.
int remove_stale_private_folders();

// Removes the folder and everything in it; false when something could not be removed.
bool remove_folder(const std::string& path);

enum class FolderState { missing, empty, not_empty, not_a_folder };

// What is at `path` (a symbolic link is followed); an unreadable folder counts as not empty.
FolderState folder_state(const std::string& path);

// Creates the folder (its parent must exist). False when it cannot be created.
bool make_folder(const std::string& path);

}  // namespace tolvan::platform
