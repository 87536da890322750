#pragma once
// Private folders: a fresh folder only this user can enter, and its removal with what it
// holds. A dry run keeps its work files in one.

#include <optional>
#include <string>

namespace tolvan::platform {

// A new, empty folder (mode 0700) in the system's temporary directory ($TMPDIR, else /tmp),
// named from `prefix`. Nothing when it cannot be made.
std::optional<std::string> create_private_folder(const std::string& prefix);

// Removes the folder and everything in it; false when something could not be removed.
bool remove_folder(const std::string& path);

}  // namespace tolvan::platform
