#include "platform/format.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace tolvan::platform {

namespace {

// Appends the formatted text to `out`. Most texts are short: one pass into a buffer on the
// stack, a second pass (into `out` itself) only for a text that does not fit it.
TOLVAN_PRINTF_FORMAT(2, 0)
void append_vformat(std::string& out, const char* fmt, std::va_list args) {
  char small[256];
  std::va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (needed <= 0) return;
  const auto length = static_cast<std::size_t>(needed);
  if (length < sizeof small) {
    out.append(small, length);
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + length);
  std::vsnprintf(out.data() + at, length + 1, fmt, args);
}

}  // namespace

std::string vformat(const char* fmt, std::va_list args) {
  std::string out;
  append_vformat(out, fmt, args);
  return out;
}

void append_format(std::string& out, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  append_vformat(out, fmt, args);
  va_end(args);
}

void append_fixed(std::string& out, double value, int precision) {
  // std::to_chars writes what printf writes for the same precision (both exactly rounded);
  // a number too long for the buffer goes through printf itself.
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (r.ec != std::errc{}) {
    append_format(out, "%.*f", precision, value);
    return;
  }
  out.append(buffer, r.ptr);
}

void append_decimal(std::string& out, unsigned long long value) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

std::string format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

std::string printable(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) ch = '?';
  }
  return out;
}

namespace {

// The text cut to at most kMostQuoted bytes, not inside a UTF-8 sequence, made printable,
// in quotes when `quote` is set, then "..." and the length when it was cut.
std::string bounded(std::string_view text, bool quote) {
  std::size_t cut = text.size();
  if (cut > kMostQuoted) {
    cut = kMostQuoted;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out;
  out.reserve(cut + 32);
  if (quote) out.push_back('"');
  out.append(printable(text.substr(0, cut)));
  if (cut < text.size()) out.append("...");
  if (quote) out.push_back('"');
  if (cut < text.size()) {
    out.append(" (");
    out.append(std::to_string(text.size()));
    out.append(" bytes)");
  }
  return out;
}

}  // namespace

std::string excerpt(std::string_view text) {
  return bounded(text, false);
}

std::string quoted(std::string_view text) {
  return bounded(text, true);
}

}  // namespace tolvan::platform
