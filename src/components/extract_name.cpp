#include "components/extract_name.h"

namespace tolvan::components {
namespace {

bool is_drive_prefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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
  if (!usable_file_name(name) || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

}  // namespace tolvan::components
