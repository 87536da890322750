#pragma once
// What the Win32 file code shares between its files (not part of the interface).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/files.h"
#include "platform/run_lock.h"

namespace tolvan::platform::win32 {

// A handle closed when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Every handle the tool opens lets others read, write, rename and delete the file, as a
// POSIX descriptor does; the run lock keeps two runs apart, not the sharing mode.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens an existing name (links followed) with the access given; 0 asks for none, enough for
// its identity and attributes, and works for folders too.
Handle open_existing(const std::string& path, DWORD access);
// The same for the name itself: a link (a reparse point) is opened as the link.
Handle open_unfollowed(const std::string& path, DWORD access);

// The identity of an open file: volume and file index, and its link count.
struct Identity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  DWORD links = 0;
  DWORD attributes = 0;
  bool operator==(const Identity& o) const { return volume == o.volume && index == o.index; }
};
bool identity_of(HANDLE h, Identity& out);

// Writes every byte. False on any failure.
bool write_all(HANDLE h, std::span<const std::uint8_t> bytes);

// Reads an open file whole when it is a file on disk of at most `limit` bytes.
FileContents read_open_file(HANDLE h, std::uint64_t limit);

// The status read_regular_file gives for what the name denotes before it is opened:
// ok for a file, else not_found or directory.
ReadStatus kind_before_open(const std::string& path);

// Creates a temporary file of the tool's pattern in the folder of `beside`, tracked like
// create_temporary_file's, and returns it open for writing (invalid when none can be made).
// It is a new file: a link or any other name already there is never opened.
Handle open_temporary_file(const std::string& beside, std::string& name);

// A private folder (folders.h) is removed with what it holds on a console event, until it
// is given up (before its normal removal).
void track_private_folder(const std::string& path);
void release_private_folder(const std::string& path);

// The folder part of a path, at the last '\' or '/' ("." when it has none).
std::string folder_of(const std::string& path);

// Renames in one step, replacing the target; retried for a moment while another program
// (a virus scanner, an indexer) has the target open without sharing.
bool move_over(const std::string& from, const std::string& to);

// True while a process of that id runs (one that may not be asked counts as running).
bool process_running(DWORD pid);

// The real file behind a name (symbolic links and junctions resolved), or the name itself.
std::string resolved_path(const std::string& path);

// The image lock as the write-back sees it (run_lock_win32.cpp): whether this process holds
// it on the file `id` describes; the lock taken on a new file before it replaces the image;
// the lock moved to that file once it has the image's name.
bool holds_image_lock(const Identity& id);
bool lock_new_image(HANDLE h);
void move_image_lock(Handle h, const Identity& id);
// For a system that cannot rename over an open file: the old image's lock is let go while
// `move` runs, and its hand-over mutex tells a run that locks it in that moment to wait and
// look again; when the move fails, the image (`target`) is locked again.
bool move_handing_over_lock(const std::string& target, const std::function<bool()>& move);

// What write_file_atomic and write_locked_image share (files_win32.cpp): the write-back to
// the file `path` denotes (links followed). With `expected` given, that file must be the one
// `expected` describes, checked right before the move or the in-place write. Windows has no
// rename relative to an open folder: between that check and the move, the name can still be
// changed by someone who may write the folder, but a link put there is replaced, never
// followed, so no other file is written.
WriteBack write_back(const std::string& path, std::span<const std::uint8_t> bytes,
                     const Identity* expected);

}  // namespace tolvan::platform::win32
