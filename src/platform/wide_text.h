#pragma once
// UTF-8 and the UTF-16 of the Win32 wide-character calls (used by the *_win32.cpp files).

#include <string>
#include <string_view>

namespace tolvan::platform {

// Bytes that are no UTF-8 become U+FFFD, as the system converts them.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace tolvan::platform
