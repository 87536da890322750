// The run's locks on Windows and the image write-back, which moves the image lock to the
// file that replaces the image.
//
// The image lock is a LockFileEx lock on one byte far beyond any image's end: Windows locks
// are mandatory, so a lock on the bytes themselves would stop every other program (and this
// one's other handles) from reading them. A waiting run polls instead of blocking in
// LockFileEx, so that it does not keep the old image open while the holder replaces it
// (Windows cannot rename over a file that is open). Folders take no byte-range locks; the
// work folder's lock is a named mutex keyed by the folder's identity, which the system
// gives up when the holder ends, however it ends.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/run_lock.h"
#include "platform/temporary_files.h"
#include "platform/wide_text.h"

namespace tolvan::platform {
namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFF0000;  // byte 0x7FFF0000'00000000
constexpr DWORD kPollMilliseconds = 50;
// FileRenameInfoEx (Windows 10 1607 and later), which the headers declare only for builds
// that require that version; older systems refuse the call and the move is used instead.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

win32::Handle image_lock;
win32::Identity image_identity;
HANDLE folder_lock = nullptr;

bool try_lock(HANDLE h) {
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

// True when the lock is held by someone else (and not merely unsupported by the file system).
bool held_elsewhere() {
  return GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
}

// The mutex a lock holder owns while it moves a new image over the one it let go.
std::wstring handover_name(const win32::Identity& id) {
  return L"Local\\tolvan-image-" + std::to_wstring(id.volume) + L"-" + std::to_wstring(id.index);
}

// True when a hand-over of the locked file was under way; then `file` is closed (the move
// needs it closed) and the hand-over has ended when this returns.
bool waited_for_handover(const win32::Identity& id, win32::Handle& file) {
  HANDLE handover = OpenMutexW(SYNCHRONIZE, FALSE, handover_name(id).c_str());
  if (handover == nullptr) return false;
  file.reset();
  const DWORD waited = WaitForSingleObject(handover, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(handover);
  CloseHandle(handover);
  return true;
}

FileContents with_status(ReadStatus status, std::uint64_t size = 0) {
  FileContents out;
  out.status = status;
  out.size = size;
  return out;
}

// The real file behind a name (symbolic links and junctions resolved), or the name itself.
std::string real_path(const std::string& path) {
  const win32::Handle h = win32::open_existing(path, 0);
  if (!h.valid()) return path;
  wchar_t buffer[32768];
  const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer, 32768, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return path;
  return utf8_from_wide(std::wstring_view(buffer, n));
}

bool write_at_start(HANDLE h, std::span<const std::uint8_t> bytes) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return false;
  if (!win32::write_all(h, bytes)) return false;
  if (!SetEndOfFile(h)) return false;
  return FlushFileBuffers(h) != 0;
}

// A file with several names is written in place. The old bytes go first to a flushed copy
// beside it; if the write fails they are put back. The copy is removed once the file holds
// either the new bytes or, again, the old ones.
bool write_in_place(const std::string& target, HANDLE h, std::span<const std::uint8_t> bytes) {
  const FileContents old = win32::read_open_file(h, UINT64_MAX);
  if (old.status != ReadStatus::ok) return false;
  const std::wstring backup =
      wide_from_utf8(target + ".tolvan-backup-" + std::to_string(GetCurrentProcessId()));
  bool saved = false;
  {
    const win32::Handle copy(CreateFileW(backup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    if (!copy.valid()) return false;
    saved = win32::write_all(copy.get(), old.bytes) && FlushFileBuffers(copy.get());
  }
  if (!saved) {
    DeleteFileW(backup.c_str());
    return false;
  }
  if (write_at_start(h, bytes)) {
    DeleteFileW(backup.c_str());
    return true;
  }
  if (write_at_start(h, old.bytes)) DeleteFileW(backup.c_str());
  return false;
}

// Renames the open file `h` to `name` in its own folder, replacing a file of that name even
// while it is open (the old image, which holds the lock until the new one has the name).
// False where the system has no such rename (before Windows 10) or refuses it.
bool rename_over_open_file(HANDLE h, const std::string& name) {
  struct RenameInfo {  // FILE_RENAME_INFO with its Flags member
    DWORD flags;
    HANDLE root;
    DWORD length;
    WCHAR name[1];
  };
  const std::wstring wide = wide_from_utf8(name);
  std::vector<std::uint8_t> buffer(sizeof(RenameInfo) + wide.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
  info->flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->root = nullptr;
  info->length = static_cast<DWORD>(wide.size() * sizeof(WCHAR));
  std::copy(wide.begin(), wide.end(), info->name);
  return SetFileInformationByHandle(h, kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

std::string name_part(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A file with one name is replaced: a temporary file beside it, with its attributes, flushed,
// moved over it. The image lock moves to the new file before the move, and the old image
// stays locked until the new one has its name, so that a run waiting for the lock never
// takes the old image for the current one.
bool replace_file(const std::string& target, const win32::Identity* old,
                  std::span<const std::uint8_t> bytes) {
  std::string temp;
  win32::Handle h = win32::open_temporary_file(target, temp);
  if (!h.valid()) return false;
  bool ok = win32::write_all(h.get(), bytes);
  if (ok) ok = FlushFileBuffers(h.get()) != 0;
  const bool moves_lock = ok && old != nullptr && image_lock.valid() && *old == image_identity;
  if (moves_lock) ok = try_lock(h.get());
  if (ok && old != nullptr) {
    // Hidden, system and archive as the image had them (a read-only image never gets here:
    // the user may not write it).
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes =
          (old->attributes & kKept) != 0 ? (old->attributes & kKept) : FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
    }
  }
  win32::Identity moved{};
  if (moves_lock) win32::identity_of(h.get(), moved);
  bool renamed = false;
  if (ok) renamed = rename_over_open_file(h.get(), name_part(target));
  if (ok && !renamed && !moves_lock) renamed = win32::move_over(temp, target);
  if (ok && !renamed && moves_lock) {
    // A system that cannot replace an open file (before Windows 10 1607; wine): the old image
    // is let go just before the move, and its hand-over mutex tells a run that locks it in
    // that moment to wait and look again.
    HANDLE handover = CreateMutexW(nullptr, TRUE, handover_name(image_identity).c_str());
    image_lock.reset();
    renamed = win32::move_over(temp, target);
    if (!renamed) {  // the image is as it was: lock it again
      win32::Handle again = win32::open_existing(target, GENERIC_READ);
      if (again.valid() && try_lock(again.get())) image_lock = std::move(again);
    }
    if (handover != nullptr) {
      ReleaseMutex(handover);
      CloseHandle(handover);
    }
  }
  release_temporary_file(temp);
  if (!renamed) {
    h.reset();
    DeleteFileW(wide_from_utf8(temp).c_str());
    return false;
  }
  if (moves_lock) {
    image_lock = std::move(h);
    image_identity = moved;
  }
  return true;
}

}  // namespace

FileContents lock_and_read_image(const std::string& path, std::uint64_t limit,
                                 const WaitNotice& on_wait) {
  bool noticed = false;
  for (;;) {
    if (const ReadStatus kind = win32::kind_before_open(path); kind != ReadStatus::ok) {
      return with_status(kind);
    }
    win32::Handle h = win32::open_existing(path, GENERIC_READ);
    if (!h.valid()) return with_status(ReadStatus::not_found);
    win32::Identity opened;
    if (!win32::identity_of(h.get(), opened)) return with_status(ReadStatus::failed);
    if ((opened.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return with_status(ReadStatus::directory);
    }
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return with_status(ReadStatus::not_regular);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return with_status(ReadStatus::failed);
    // Too large is said at once, without waiting for the lock.
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
      return with_status(ReadStatus::too_large, static_cast<std::uint64_t>(size.QuadPart));
    }
    if (!try_lock(h.get()) && held_elsewhere()) {
      if (!noticed && on_wait) on_wait();
      noticed = true;
      h.reset();
      Sleep(kPollMilliseconds);
      continue;
    }
    // The run that held the lock may be replacing the file, or have replaced it: lock the one
    // with the name.
    if (waited_for_handover(opened, h)) continue;
    const win32::Handle named = win32::open_existing(path, 0);
    win32::Identity now;
    if (!named.valid() || !win32::identity_of(named.get(), now) || !(now == opened)) continue;
    FileContents contents = win32::read_open_file(h.get(), limit);
    if (contents.status != ReadStatus::ok) return contents;
    image_lock = std::move(h);
    image_identity = opened;
    return contents;
  }
}

bool lock_work_folder(const std::string& folder, const WaitNotice& on_wait) {
  const win32::Handle h = win32::open_existing(folder, 0);
  win32::Identity id;
  if (!h.valid() || !win32::identity_of(h.get(), id)) return false;
  const std::wstring name =
      L"Local\\tolvan-folder-" + std::to_wstring(id.volume) + L"-" + std::to_wstring(id.index);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_TIMEOUT) {
    if (on_wait) on_wait();
    waited = WaitForSingleObject(mutex, INFINITE);
  }
  // An abandoned mutex is one whose holder ended without giving it up: it is ours now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return false;
  }
  if (folder_lock != nullptr) {
    ReleaseMutex(folder_lock);
    CloseHandle(folder_lock);
  }
  folder_lock = mutex;
  return true;
}

void release_run_locks() {
  image_lock.reset();
  if (folder_lock != nullptr) {
    ReleaseMutex(folder_lock);
    CloseHandle(folder_lock);
    folder_lock = nullptr;
  }
}

bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  TerminationDeferred defer;
  const std::string target = real_path(path);
  if (GetFileAttributesW(wide_from_utf8(target).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return replace_file(target, nullptr, bytes);
  }
  // Writing needs the right to write the file itself, not only its folder; a file marked
  // read-only is refused too, whoever runs the tool.
  win32::Handle h = win32::open_existing(target, GENERIC_READ | GENERIC_WRITE);
  if (!h.valid()) return false;
  win32::Identity opened;
  if (!win32::identity_of(h.get(), opened) || GetFileType(h.get()) != FILE_TYPE_DISK ||
      (opened.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  if (opened.links > 1) return write_in_place(target, h.get(), bytes);
  h.reset();
  return replace_file(target, &opened, bytes);
}

}  // namespace tolvan::platform
