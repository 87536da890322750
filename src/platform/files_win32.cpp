#include "platform/files_win32.h"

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
  FileContents out;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    out.status = ReadStatus::not_regular;
    return out;
  }
  Identity id;
  if (!identity_of(h, id)) return out;
  if ((id.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.status = ReadStatus::directory;
    return out;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) return out;
  out.size = static_cast<std::uint64_t>(size.QuadPart);
  if (out.size > limit) {
    out.status = ReadStatus::too_large;
    return out;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return out;
  out.bytes.reserve(static_cast<std::size_t>(out.size));
  std::uint8_t chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
      out.bytes.clear();
      return out;
    }
    if (got == 0) break;
    out.bytes.insert(out.bytes.end(), chunk, chunk + got);
    if (out.bytes.size() > limit) {  // the file grew while it was read
      out.size = out.bytes.size();
      out.bytes.clear();
      out.status = ReadStatus::too_large;
      return out;
    }
  }
  out.size = out.bytes.size();
  out.status = ReadStatus::ok;
  return out;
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
    FileContents out;
    out.status = kind;
    return out;
  }
  // Opening a pipe or a device never waits; what it is shows before anything is read.
  const win32::Handle h = win32::open_existing(path, GENERIC_READ);
  if (!h.valid()) {
    FileContents out;
    out.status = ReadStatus::not_found;
    return out;
  }
  return win32::read_open_file(h.get(), limit);
}

FileContents read_unlinked_file(const std::string& path, std::uint64_t limit) {
  // Symbolic links and junctions are reparse points.
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FileContents out;
    out.status = ReadStatus::not_regular;
    return out;
  }
  return read_regular_file(path, limit);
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

}  // namespace tolvan::platform
