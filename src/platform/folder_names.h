#pragma once
// What both systems' folder code shares (not part of the interface): the names of private
// folders, which carry the id of the process that made them so that the next run can tell
// the folders of runs that are gone.

#include <string>

namespace tolvan::platform {

// Every private folder's name starts so ("tolvan-dry-run-", "tolvan-repack-", ...).
inline constexpr const char* kPrivateFolderStart = "tolvan-";

// The name of a private folder without its six random characters: `prefix`, the process id
// and '-'.
std::string private_folder_stem(const std::string& prefix, long pid);

// The process id in a private folder's name ("tolvan-<word>-<pid>-XXXXXX"); 0 when the name
// is not one (an older name without the id included).
long pid_of_private_folder(const std::string& name);

}  // namespace tolvan::platform
