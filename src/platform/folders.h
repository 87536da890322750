#pragma once
// Private folders: a fresh folder only this user can enter, and its removal with what it
// holds. A dry run and a repack's adds keep their work files in one. Also: what lies at a
// path, creating a folder, and the folder an unpack writes into.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// A folder a set of files is written into (an unpack's), opened once: every file is written
// relative to that open folder, so that the name cannot be swapped for a link to another
// folder while the files are written.
class OutputFolder {
 public:
  enum class Opened {
    made,           // it was missing and is made now
    empty,          // an empty folder
    not_empty,      // a folder with something in it (or one that cannot be listed)
    not_a_folder,   // a file or something else
    link,           // a symbolic link (or junction), which is never followed
    cannot_create,  // missing, and cannot be made (or was changed as it was made)
  };

  // Opens the folder at `path` (its parent must exist), making it when it is missing. Only a
  // made or empty folder is opened: `opened()` says what was found.
  explicit OutputFolder(const std::string& path);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  Opened opened() const { return opened_; }
  bool is_open() const { return opened_ == Opened::made || opened_ == Opened::empty; }

  // Writes the new file `name` (a plain name, no folder) in the folder: never through a link,
  // never over anything that is there. False on any failure; nothing is left of the file.
  bool write(const std::string& name, std::span<const std::uint8_t> bytes);

  // Removes what this object made: the files it wrote and, when it made the folder, the
  // folder itself. Everything else in the folder stays.
  void remove_made();

 private:
  struct System;  // the open folder as the system knows it
  std::unique_ptr<System> system_;
  std::string path_;
  Opened opened_ = Opened::cannot_create;
  std::vector<std::string> written_;
};

}  // namespace tolvan::platform
