#pragma once
// printf-style formatting into std::string, checked by the compiler.

#include <cstdarg>
#include <string>

namespace tolvan::platform {

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);
[[gnu::format(printf, 1, 0)]] std::string vformat(const char* fmt, std::va_list args);

}  // namespace tolvan::platform
