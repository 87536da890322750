/*
 * Turns errno into a reason and a missing flag, and lets a guard object put errno back after
 * clean-up calls have changed it.
 */
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace tolvan::platform {

SystemError last_system_error() {
  const int error = errno;
  SystemError out;
  out.missing = error == ENOENT || error == ENOTDIR;
  out.text = error == 0 ? "unknown error" : std::strerror(error);
  return out;
}

SystemErrorKept::SystemErrorKept() : saved_(static_cast<unsigned long>(errno)) {}

SystemErrorKept::~SystemErrorKept() {
  errno = static_cast<int>(saved_);
}

}  // namespace tolvan::platform
