#pragma once
// The result of an operation that can fail: a value, or an error whose message says what
// went wrong in words a user reads ("nic.rom: no PCI data structure"). The caller decides
// how to print it; only the printer adds the program's prefix. Fatal errors of the DOS
// interface are a FatalError (common/fatal.h) instead.

#include <string>
#include <utility>
#include <variant>

#include "common/exit_codes.h"

namespace tolvan {

struct Error {
  std::string message;
  ExitCode status = kExitFailed;  // the status a command ends with when this stops it
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

// For operations that give nothing back but success.
struct Done {};
using Status = Result<Done>;

}  // namespace tolvan
