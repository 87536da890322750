#pragma once
// Why a call of this layer failed, in the system's own words ("No space left on device"), for
// the messages that name a file the tool could not read or write. Take it right after the
// call that failed, before any other call of this layer.

#include <string>

namespace tolvan::platform {

struct SystemError {
  bool missing = false;  // the file, or a folder on its path, does not exist
  std::string text;      // the system's reason; "unknown error" when it gives none
};

SystemError last_system_error();

// Keeps the reason of a failed call across the clean-up after it (closing and removing a
// temporary file), which may leave a reason of its own.
class SystemErrorKept {
 public:
  SystemErrorKept();
  ~SystemErrorKept();
  SystemErrorKept(const SystemErrorKept&) = delete;
  SystemErrorKept& operator=(const SystemErrorKept&) = delete;

 private:
  unsigned long saved_;
};

}  // namespace tolvan::platform
