#pragma once
// The line on standard error that follows a message which names a file the tool could not
// read or write but gives no cause ("Can't write bios.bin"): what failed, the system's
// reason and what to do, as "tolvan: cannot write bios.bin: No space left on device; ...".
// Standard output stays as it is.

#include <string>

#include "platform/console.h"
#include "platform/system_error.h"

namespace tolvan::components {

// `what`: "cannot write bios.bin"; `reason`: taken right after the failed call; `then`:
// what the user can do about it.
void note_failure(platform::Console& console, const std::string& what,
                  const platform::SystemError& reason, const std::string& then);

// The same where the reason is the tool's own, not the system's.
void note_failure(platform::Console& console, const std::string& what, const std::string& reason,
                  const std::string& then);

// What to do about a work file that cannot be written.
inline constexpr const char* kWorkFileAdvice =
    "nothing was changed by this command; clear the name (or free space, or make the folder "
    "writable), then run it again";

}  // namespace tolvan::components
