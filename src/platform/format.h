#pragma once
// printf-style formatting into std::string, checked by the compiler.

#include <cstdarg>
#include <string>
#include <string_view>

namespace tolvan::platform {

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);
[[gnu::format(printf, 1, 0)]] std::string vformat(const char* fmt, std::va_list args);

// A name taken from a file, made safe to show: control bytes (below 0x20, and 0x7F) become
// '?', so a hostile stored name cannot move the cursor or send terminal escape codes.
std::string printable(std::string_view name);

}  // namespace tolvan::platform
