#include "components/extract_name.h"

#include <algorithm>

namespace tolvan::components {
namespace {

bool is_drive_prefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes below 0x20 and 0x7F: a file named with them would carry terminal escapes or line
// breaks into every later listing of the folder.
bool has_control_bytes(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < 0x20 || b == 0x7F;
  });
}

}  // namespace

bool usable_file_name(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> default_extract_name(std::string_view stored_name) {
  std::string_view name = stored_name;
  const std::size_t separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  if (is_drive_prefix(name)) name.remove_prefix(2);
  if (!usable_file_name(name) || has_control_bytes(name) || name == "." || name == "..") {
    return std::nullopt;
  }
  return std::string(name);
}

}  // namespace tolvan::components
