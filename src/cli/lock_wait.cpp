/*
 * Reads the lock wait from the environment entries the caller passes and words the messages about
 * it. Parsing and refusal look the value up in the same way, so the message quotes the very text
 * that was refused.
 */
#include "cli/lock_wait.h"

#include "platform/format.h"

namespace tolvan::cli {
namespace {

constexpr std::string_view kVariable = "TOLVAN_LOCK_WAIT=";

std::optional<std::string> value_of(const std::vector<std::string>& environment) {
  std::optional<std::string> value;
  // No early return: when the variable stands there twice, the last entry counts.
  for (const std::string& entry : environment) {
    if (entry.starts_with(kVariable)) value = entry.substr(kVariable.size());
  }
  return value;
}

std::string by_process(long holder) {
  return holder > 0 ? platform::format(" (process %ld)", holder) : std::string();
}

}  // namespace

std::optional<unsigned> lock_wait_seconds(const std::vector<std::string>& environment) {
  const auto value = value_of(environment);
  if (!value || value->empty()) return 0U;
  // Nine digits give at most 999999999, which fits a 32-bit unsigned, so std::stoul below cannot
  // throw. Signs and spaces are refused too, as they are no digits.
  if (value->size() > 9 || value->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(*value));
}

std::string lock_wait_problem(const std::vector<std::string>& environment) {
  return "TOLVAN_LOCK_WAIT=" + platform::printable(value_of(environment).value_or("")) +
         " is not a number of seconds (0 waits for ever)";
}

std::string waiting_notice(const std::string& where, long holder) {
  return "Waiting for another run " + where + by_process(holder) + " to finish...";
}

std::string wait_ended_message(const std::string& what, long holder, unsigned seconds) {
  return platform::format(
      "%s is still in use by another run%s after %u second%s; nothing was "
      "done (TOLVAN_LOCK_WAIT sets how long a run waits)",
      what.c_str(), by_process(holder).c_str(), seconds, seconds == 1 ? "" : "s");
}

}  // namespace tolvan::cli
