#include "platform/files_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/temporary_files.h"
#include "platform/wide_text.h"

namespace tolvan::platform {

namespace win32 {

Handle open_existing(const std::string& path, DWORD access) {
  return Handle(CreateFileW(wide_from_utf8(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Handle open_unfollowed(const std::string& path, DWORD access) {
  return Handle(CreateFileW(
      wide_from_utf8(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool identity_of(HANDLE h, Identity& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  out.volume = info.dwVolumeSerialNumber;
  out.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.links = info.nNumberOfLinks;
  out.attributes = info.dwFileAttributes;
  return true;
}

bool write_all(HANDLE h, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 20));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

FileContents read_open_file(HANDLE h, std::uint64_t limit) {
  if (GetFileType(h) != FILE_TYPE_DISK) return with_status(ReadStatus::not_regular);
  Identity id;
  if (!identity_of(h, id)) return with_status(ReadStatus::failed);
  if ((id.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return with_status(ReadStatus::directory);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) return with_status(ReadStatus::failed);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return with_status(ReadStatus::failed);
  return read_bounded(static_cast<std::uint64_t>(size.QuadPart), limit,
                      [h](std::uint8_t* buffer, std::size_t want) -> long long {
                        DWORD got = 0;
                        if (!ReadFile(h, buffer, static_cast<DWORD>(want), &got, nullptr))
                          return -1;
                        return got;
                      });
}

ReadStatus kind_before_open(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReadStatus::not_found;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReadStatus::directory;
  return ReadStatus::ok;
}

std::string folder_of(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) {
    // "C:name" is a name in the current folder of drive C.
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + ".";
    return ".";
  }
  if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

bool move_over(const std::string& from, const std::string& to) {
  const std::wstring wide_from = wide_from_utf8(from);
  const std::wstring wide_to = wide_from_utf8(to);
  const DWORD target = GetFileAttributesW(wide_to.c_str());
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                      error == ERROR_LOCK_VIOLATION;
    if (!busy || attempt == 10) return false;
    Sleep(50);
  }
}

bool process_running(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

std::string resolved_path(const std::string& path) {
  const Handle h = open_existing(path, 0);
  if (!h.valid()) return path;
  wchar_t buffer[32768];
  const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer, 32768, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return path;
  return utf8_from_wide(std::wstring_view(buffer, n));
}

namespace {

// FileRenameInfoEx (Windows 10 1607 and later), which the headers declare only for builds
// that require that version; older systems refuse the call and the move is used instead.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

std::string name_part(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// True when the name (not followed) is still the file `expected` describes, or none is
// expected.
bool still_expected(const std::string& target, const Identity* expected) {
  if (expected == nullptr) return true;
  const Handle named = open_unfollowed(target, 0);
  Identity now;
  return named.valid() && identity_of(named.get(), now) &&
         (now.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         now == *expected;
}

bool write_at_start(HANDLE h, std::span<const std::uint8_t> bytes) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return false;
  if (!write_all(h, bytes)) return false;
  if (!SetEndOfFile(h)) return false;
  return FlushFileBuffers(h) != 0;
}

std::string backup_name(const std::string& target) {
  return target + kBackupInfix + std::to_string(GetCurrentProcessId());
}

// The old bytes under a temporary name, flushed, then moved to the backup name (never over an
// existing one): a backup name always holds a whole copy.
bool save_backup(const std::string& target, ByteView old) {
  std::string temp;
  bool saved = false;
  {
    const Handle copy = open_temporary_file(target, temp);
    if (!copy.valid()) return false;
    saved = write_all(copy.get(), old) && FlushFileBuffers(copy.get());
  }
  if (saved) {
    saved = MoveFileExW(wide_from_utf8(temp).c_str(), wide_from_utf8(backup_name(target)).c_str(),
                        MOVEFILE_WRITE_THROUGH) != 0;
  }
  const SystemErrorKept kept;  // the reason of a failure, not that of the clean-up after it
  if (!saved) DeleteFileW(wide_from_utf8(temp).c_str());
  release_temporary_file(temp);
  return saved;
}

// A file with several names is written in place. The old bytes go first to a flushed backup
// beside it; if the write fails they are put back. The backup is removed once the file holds
// either the new bytes or, again, the old ones.
bool write_in_place(const std::string& target, HANDLE h, std::span<const std::uint8_t> bytes) {
  const FileContents old = read_open_file(h, UINT64_MAX);
  if (old.status != ReadStatus::ok) return false;
  if (!save_backup(target, old.bytes)) return false;
  const std::wstring backup = wide_from_utf8(backup_name(target));
  if (write_at_start(h, bytes)) {
    DeleteFileW(backup.c_str());
    return true;
  }
  const SystemErrorKept kept;  // the reason of the failure, not that of the restore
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

// A file with one name (or none yet) is replaced: a temporary file beside it, with its
// attributes, flushed, moved over it. The image lock moves to the new file before the move,
// and the old image stays locked until the new one has its name, so that a run waiting for
// the lock never takes the old image for the current one.
WriteBack replace_file(const std::string& target, const Identity* old, const Identity* expected,
                       std::span<const std::uint8_t> bytes) {
  std::string temp;
  Handle h = open_temporary_file(target, temp);
  if (!h.valid()) return WriteBack::failed;
  bool ok = write_all(h.get(), bytes);
  if (ok) ok = FlushFileBuffers(h.get()) != 0;
  const bool moves_lock = ok && old != nullptr && holds_image_lock(*old);
  if (moves_lock) ok = lock_new_image(h.get());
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
  Identity moved{};
  if (moves_lock) identity_of(h.get(), moved);
  // The last look before the move: the name still leads to the file that was locked.
  const bool expected_there = still_expected(target, expected);
  bool renamed = false;
  if (ok && expected_there) renamed = rename_over_open_file(h.get(), name_part(target));
  if (ok && expected_there && !renamed && !moves_lock) renamed = move_over(temp, target);
  if (ok && expected_there && !renamed && moves_lock) {
    renamed = move_handing_over_lock(target, [&] { return move_over(temp, target); });
  }
  release_temporary_file(temp);
  if (!renamed) {
    const SystemErrorKept kept;  // the reason of the failure, not that of the clean-up
    h.reset();
    DeleteFileW(wide_from_utf8(temp).c_str());
    return ok && !expected_there ? WriteBack::name_changed : WriteBack::failed;
  }
  if (moves_lock) move_image_lock(std::move(h), moved);
  return WriteBack::written;
}

}  // namespace

WriteBack write_back(const std::string& path, std::span<const std::uint8_t> bytes,
                     const Identity* expected) {
  TerminationDeferred defer;
  const std::string target = resolved_path(path);
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(target).c_str());
  // Nothing under the name, or a link that leads nowhere or was put there since: an output
  // replaces it, the locked image is no longer there.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (expected) return WriteBack::name_changed;
    return replace_file(target, nullptr, nullptr, bytes);
  }
  // Writing needs the right to write the file itself, not only its folder; a file marked
  // read-only is refused too, whoever runs the tool.
  Handle h = open_unfollowed(target, GENERIC_READ | GENERIC_WRITE);
  if (!h.valid()) return WriteBack::failed;
  Identity opened;
  if (!identity_of(h.get(), opened) || GetFileType(h.get()) != FILE_TYPE_DISK ||
      (opened.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return WriteBack::failed;
  }
  if ((opened.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return expected ? WriteBack::name_changed : WriteBack::failed;
  }
  if (expected && !(opened == *expected)) return WriteBack::name_changed;
  // Through the handle checked: what happens to the name after this cannot send the write to
  // another file.
  if (opened.links > 1) {
    return write_in_place(target, h.get(), bytes) ? WriteBack::written : WriteBack::failed;
  }
  h.reset();
  return replace_file(target, &opened, expected, bytes);
}

}  // namespace win32

FileStatus file_status(const std::string& path) {
  const win32::Handle h = win32::open_existing(path, 0);
  if (!h.valid()) return {};
  win32::Identity id;
  if (!win32::identity_of(h.get(), id)) return {};
  if ((id.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileKind::directory, 0};
  LARGE_INTEGER size{};
  if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileSizeEx(h.get(), &size)) {
    return {FileKind::other, 0};
  }
  return {FileKind::regular, static_cast<std::uint64_t>(size.QuadPart)};
}

FileContents read_regular_file(const std::string& path, std::uint64_t limit) {
  if (const ReadStatus kind = win32::kind_before_open(path); kind != ReadStatus::ok) {
    return with_status(kind);
  }
  // Opening a pipe or a device never waits; what it is shows before anything is read.
  const win32::Handle h = win32::open_existing(path, GENERIC_READ);
  if (!h.valid()) return with_status(ReadStatus::not_found);
  return win32::read_open_file(h.get(), limit);
}

FileContents read_unlinked_file(const std::string& path, std::uint64_t limit) {
  if (const ReadStatus kind = win32::kind_before_open(path); kind != ReadStatus::ok) {
    return with_status(kind);
  }
  // Symbolic links and junctions are reparse points; the name itself is opened, so a link put
  // there after a look would be opened as the link and refused.
  const win32::Handle h = win32::open_unfollowed(path, GENERIC_READ);
  if (!h.valid()) return with_status(ReadStatus::not_found);
  win32::Identity id;
  if (!win32::identity_of(h.get(), id)) return with_status(ReadStatus::failed);
  if ((id.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return with_status(ReadStatus::link);
  return win32::read_open_file(h.get(), limit);
}

std::optional<Bytes> read_file(const std::string& path) {
  FileContents contents = read_regular_file(path, kMaxImageSize);
  if (contents.status != ReadStatus::ok) return std::nullopt;
  return std::move(contents.bytes);
}

bool can_open_for_reading(const std::string& path) {
  return win32::open_existing(path, GENERIC_READ).valid();
}

bool can_open_for_update(const std::string& path) {
  return win32::open_existing(path, GENERIC_READ | GENERIC_WRITE).valid();
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string temp;
  win32::Handle h = win32::open_temporary_file(path, temp);
  if (!h.valid()) return false;
  bool ok = win32::write_all(h.get(), bytes);
  h.reset();
  if (ok) ok = win32::move_over(temp, path);
  const SystemErrorKept kept;  // the reason of a failure, not that of the clean-up after it
  if (!ok) DeleteFileW(wide_from_utf8(temp).c_str());
  release_temporary_file(temp);
  return ok;
}

bool remove_file(const std::string& path) {
  // DeleteFileW removes a link itself and refuses a folder.
  return DeleteFileW(wide_from_utf8(path).c_str()) != 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  return win32::move_over(from, to);
}

bool is_symbolic_link(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool same_file(const std::string& a, const std::string& b) {
  const win32::Handle ha = win32::open_existing(a, 0);
  const win32::Handle hb = win32::open_existing(b, 0);
  win32::Identity ia, ib;
  if (!ha.valid() || !hb.valid()) return false;
  if (!win32::identity_of(ha.get(), ia) || !win32::identity_of(hb.get(), ib)) return false;
  return ia == ib;
}

bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
  return win32::write_back(path, bytes, nullptr) == WriteBack::written;
}

std::vector<std::string> interrupted_write_backups(const std::string& path) {
  std::vector<std::string> found;
  const win32::Handle image = win32::open_existing(path, 0);
  win32::Identity id;
  if (!image.valid() || !win32::identity_of(image.get(), id)) return found;
  const std::string real = win32::resolved_path(path);
  // Shown beside the name as the user gave it, unless that is a link to another folder.
  const DWORD given = GetFileAttributesW(wide_from_utf8(path).c_str());
  const bool linked = given != INVALID_FILE_ATTRIBUTES && (given & FILE_ATTRIBUTE_REPARSE_POINT);
  const std::string shown_folder = win32::folder_of(linked ? real : path);
  const std::string folder = win32::folder_of(real);
  WIN32_FIND_DATAW entry{};
  HANDLE search =
      FindFirstFileW(wide_from_utf8(folder + "\\*" + kBackupInfix + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    const std::string leaf = utf8_from_wide(entry.cFileName);
    const auto infix = leaf.rfind(kBackupInfix);
    if (infix == std::string::npos || infix == 0) continue;
    const std::string digits = leaf.substr(infix + std::strlen(kBackupInfix));
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A backup of this file under any of its names in the folder.
    const win32::Handle base = win32::open_existing(folder + "\\" + leaf.substr(0, infix), 0);
    win32::Identity base_id;
    if (!base.valid() || !win32::identity_of(base.get(), base_id) || !(base_id == id)) continue;
    const DWORD pid = static_cast<DWORD>(std::stoul(digits));
    if (pid != GetCurrentProcessId() && win32::process_running(pid)) continue;
    found.push_back(shown_folder == "." ? leaf : shown_folder + "\\" + leaf);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace tolvan::platform
