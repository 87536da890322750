/*
 * Builds the name stem of a private folder and reads the process id back out of a full name,
 * giving 0 for names that do not fit.
 */
#include "platform/folder_names.h"

namespace tolvan::platform {

std::string private_folder_stem(const std::string& prefix, long pid) {
  return prefix + std::to_string(pid) + "-";
}

long pid_of_private_folder(const std::string& name) {
  const std::string start = kPrivateFolderStart;
  // "<start><word>-<pid>-XXXXXX": six characters after the last '-', digits before it.
  if (name.size() < start.size() + 9 || name.compare(0, start.size(), start) != 0) return 0;
  const std::size_t last = name.size() - 7;
  if (name[last] != '-') return 0;
  // In "tolvan-dry-run-123-AbCdEf", `last` is 18 and `before` 14, leaving "123";
  // "tolvan-123-AbCdEf" has no word and gives 0.
  const std::size_t before = name.rfind('-', last - 1);
  if (before == std::string::npos || before < start.size()) return 0;
  const std::string digits = name.substr(before + 1, last - before - 1);
  if (digits.empty() || digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stol(digits);
}

}  // namespace tolvan::platform
