#include "platform/format.h"

#include <cstdio>
#include <vector>

namespace tolvan::platform {

std::string vformat(const char* fmt, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (needed <= 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
  return std::string(buffer.data(), static_cast<std::size_t>(needed));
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
