#pragma once
// The codec's fatal error: the message and a line end on standard output, then the end of
// the program with status 1. Thrown as an exception and caught by `main`, so tests can
// assert it and the exit clean-up runs.

#include <stdexcept>
#include <string>

namespace tolvan {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fatal(const std::string& message) {
  throw FatalError(message);
}

}  // namespace tolvan
