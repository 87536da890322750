#pragma once
// printf-style formatting into std::string, checked by the compiler.

#include <cstdarg>
#include <string>
#include <string_view>

// The compiler checks the formats as printf formats. On Windows they are the C99 ones of
// the mingw runtime (built with __USE_MINGW_ANSI_STDIO), not the system library's.
#if defined(__MINGW32__)
#define TOLVAN_PRINTF_FORMAT(fmt, first) [[gnu::format(gnu_printf, fmt, first)]]
#else
#define TOLVAN_PRINTF_FORMAT(fmt, first) [[gnu::format(printf, fmt, first)]]
#endif

namespace tolvan::platform {

TOLVAN_PRINTF_FORMAT(1, 2) std::string format(const char* fmt, ...);
TOLVAN_PRINTF_FORMAT(1, 0) std::string vformat(const char* fmt, std::va_list args);
// The text appended to `out` (no string of its own made for it): for pages built of many
// pieces.
TOLVAN_PRINTF_FORMAT(2, 3) void append_format(std::string& out, const char* fmt, ...);
// Numbers appended as "%.<precision>f" and "%llu" write them, without a format to read: for
// pages that write thousands of them (the coordinates of a map). Hexadecimal:
// append_hex_text in common/notation.h.
void append_fixed(std::string& out, double value, int precision);
void append_decimal(std::string& out, unsigned long long value);

// A name taken from a file, made safe to show: control bytes (below 0x20, and 0x7F) become
// '?', so a hostile stored name cannot move the cursor or send terminal escape codes.
std::string printable(std::string_view name);

// A text taken from a file, for a message: printable, and bounded. A text of up to
// kMostQuoted bytes comes whole; a longer one as its first kMostQuoted bytes (not cutting a
// UTF-8 sequence), "..." and its length: abc... (52428800 bytes). `quoted` puts the text in
// double quotes: "abc..." (52428800 bytes).
inline constexpr std::size_t kMostQuoted = 64;
std::string excerpt(std::string_view text);
std::string quoted(std::string_view text);

}  // namespace tolvan::platform
