// The run's locks on Windows.
//
// The image lock is a LockFileEx lock on one byte far beyond any image's end (shared for a
// reader, exclusive for a writer): Windows locks are mandatory, so a lock on the bytes
// themselves would stop every other program (and this one's other handles) from reading
// them. A waiting run polls instead of blocking in LockFileEx, so that it does not keep the
// old image open while the holder replaces it (Windows cannot rename over a file that is
// open). Folders take no byte-range locks; the work folder's lock is a named mutex keyed by
// the folder's identity, which the system gives up when the holder ends, however it ends.
// The system does not say who holds either lock, so the holder records its process id in a
// named memory block beside the lock, which goes with the holder's last handle.
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/run_lock.h"
#include "platform/temporary_files.h"
#include "platform/wide_text.h"

namespace tolvan::platform {
namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFF0000;  // byte 0x7FFF0000'00000000
constexpr DWORD kPollMilliseconds = 50;

// Who holds a lock: the process id in a named memory block, kept while the lock is held.
class HolderRecord {
 public:
  void record(const std::wstring& name) {
    clear();
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                  name.c_str());
    if (mapping_ == nullptr) return;
    if (void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
      *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
      UnmapViewOfFile(view);
    }
  }
  void clear() {
    if (mapping_ != nullptr) CloseHandle(mapping_);
    mapping_ = nullptr;
  }
  // The process id another run recorded under the name; 0 when there is none.
  static long read(const std::wstring& name) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr) return 0;
    long pid = 0;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
      pid = static_cast<long>(*static_cast<const volatile DWORD*>(view));
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return pid;
  }

 private:
  HANDLE mapping_ = nullptr;
};

win32::Handle image_lock;
win32::Identity image_identity;
HolderRecord image_holder;
HANDLE folder_lock = nullptr;
HolderRecord folder_holder;

std::wstring keyed(const wchar_t* what, const win32::Identity& id) {
  return std::wstring(L"Local\\tolvan-") + what + L"-" + std::to_wstring(id.volume) + L"-" +
         std::to_wstring(id.index);
}

bool try_lock(HANDLE h, bool exclusive) {
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(h, flags, 0, 1, 0, &where) != 0;
}

// True when the lock is held by someone else (and not merely unsupported by the file system).
bool held_elsewhere() {
  return GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
}

// True when a hand-over of the locked file was under way; then `file` is closed (the move
// needs it closed) and the hand-over has ended when this returns.
bool waited_for_handover(const win32::Identity& id, win32::Handle& file) {
  HANDLE handover = OpenMutexW(SYNCHRONIZE, FALSE, keyed(L"image", id).c_str());
  if (handover == nullptr) return false;
  file.reset();
  const DWORD waited = WaitForSingleObject(handover, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(handover);
  CloseHandle(handover);
  return true;
}

void hold_image(win32::Handle h, const win32::Identity& id) {
  image_lock = std::move(h);
  image_identity = id;
  image_holder.record(keyed(L"image-holder", id));
}

// Opens, locks and reads the image; on success `locked` is the open, locked file.
FileContents lock_and_read(const std::string& path, std::uint64_t limit, bool exclusive,
                           const LockWait& wait, win32::Handle& locked, win32::Identity& id) {
  bool noticed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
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
    if (!try_lock(h.get(), exclusive) && held_elsewhere()) {
      if (!noticed && wait.on_wait)
        wait.on_wait(HolderRecord::read(keyed(L"image-holder", opened)));
      noticed = true;
      h.reset();
      if (wait.seconds != 0 && std::chrono::steady_clock::now() >= deadline) {
        return with_status(ReadStatus::locked);
      }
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
    locked = std::move(h);
    id = opened;
    return contents;
  }
}

}  // namespace

namespace win32 {

bool holds_image_lock(const Identity& id) {
  return image_lock.valid() && id == image_identity;
}

bool lock_new_image(HANDLE h) {
  return try_lock(h, true);
}

void move_image_lock(Handle h, const Identity& id) {
  hold_image(std::move(h), id);
}

bool move_handing_over_lock(const std::string& target, const std::function<bool()>& move) {
  HANDLE handover = CreateMutexW(nullptr, TRUE, keyed(L"image", image_identity).c_str());
  image_lock.reset();
  const bool moved = move();
  if (!moved) {  // the image is as it was: lock it again
    Handle again = open_existing(target, GENERIC_READ);
    if (again.valid() && try_lock(again.get(), true)) image_lock = std::move(again);
  }
  if (handover != nullptr) {
    ReleaseMutex(handover);
    CloseHandle(handover);
  }
  return moved;
}

}  // namespace win32

FileContents lock_and_read_image(const std::string& path, std::uint64_t limit,
                                 const LockWait& wait) {
  win32::Handle h;
  win32::Identity id;
  FileContents contents = lock_and_read(path, limit, true, wait, h, id);
  if (contents.status == ReadStatus::ok) hold_image(std::move(h), id);
  return contents;
}

FileContents read_image_shared(const std::string& path, std::uint64_t limit, const LockWait& wait) {
  win32::Handle h;
  win32::Identity id;
  return lock_and_read(path, limit, false, wait, h, id);  // the lock goes with `h`
}

WriteBack write_locked_image(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (!image_lock.valid()) return WriteBack::failed;
  const win32::Identity expected = image_identity;
  return win32::write_back(path, bytes, &expected);
}

FolderLock lock_work_folder(const std::string& folder, const LockWait& wait) {
  const win32::Handle h = win32::open_existing(folder, 0);
  win32::Identity id;
  if (!h.valid() || !win32::identity_of(h.get(), id)) return FolderLock::not_locked;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, keyed(L"folder", id).c_str());
  if (mutex == nullptr) return FolderLock::not_locked;
  DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_TIMEOUT) {
    if (wait.on_wait) wait.on_wait(HolderRecord::read(keyed(L"folder-holder", id)));
    waited = WaitForSingleObject(mutex, wait.seconds == 0 ? INFINITE : wait.seconds * 1000);
    if (waited == WAIT_TIMEOUT) {
      CloseHandle(mutex);
      return FolderLock::timed_out;
    }
  }
  // An abandoned mutex is one whose holder ended without giving it up: it is ours now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return FolderLock::not_locked;
  }
  if (folder_lock != nullptr) {
    ReleaseMutex(folder_lock);
    CloseHandle(folder_lock);
  }
  folder_lock = mutex;
  folder_holder.record(keyed(L"folder-holder", id));
  return FolderLock::locked;
}

void release_run_locks() {
  image_lock.reset();
  image_holder.clear();
  if (folder_lock != nullptr) {
    ReleaseMutex(folder_lock);
    CloseHandle(folder_lock);
    folder_lock = nullptr;
  }
  folder_holder.clear();
}

}  // namespace tolvan::platform
