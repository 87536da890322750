/*
 * Gives the thread's last Win32 error as UTF-8 text, and lets a guard object put that error code
 * back after clean-up.
 */
#include <windows.h>

#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace tolvan::platform {

SystemError last_system_error() {
  // Read first, because later Win32 calls may replace the code.
  const DWORD error = GetLastError();
  SystemError out;
  out.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree must release it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    out.text = "unknown error";
    return out;
  }
  std::wstring wide(text, length);
  LocalFree(text);
  // The system's text ends in a full stop and a line end.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
    wide.pop_back();
  }
  out.text = utf8_from_wide(wide);
  return out;
}

SystemErrorKept::SystemErrorKept() : saved_(GetLastError()) {}

SystemErrorKept::~SystemErrorKept() {
  SetLastError(static_cast<DWORD>(saved_));
}

}  // namespace tolvan::platform
