/*
 * Joins what failed, the reason and the advice into one console message; the SystemError form
 * passes its text on to the string form.
 */
#include "components/failure_note.h"

namespace tolvan::components {

void note_failure(platform::Console& console, const std::string& what,
                  const platform::SystemError& reason, const std::string& then) {
  note_failure(console, what, reason.text, then);
}

void note_failure(platform::Console& console, const std::string& what, const std::string& reason,
                  const std::string& then) {
  console.message("%s: %s; %s", what.c_str(), reason.c_str(), then.c_str());
}

}  // namespace tolvan::components
