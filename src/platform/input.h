#pragma once
// Line input from standard input (the slot menu and the extract file-name prompt).

#include <cstdio>
#include <optional>
#include <string>

namespace tolvan::platform {

class Input {
 public:
  // `in` may be null: an input that is always at its end (nothing is ever asked).
  explicit Input(std::FILE* in) : in_(in) {}
  static Input& standard();

  // One line without its line end (a trailing carriage return is dropped too); nothing at
  // the end of the input.
  std::optional<std::string> read_line();

  // True when the input is a terminal, which echoes what is typed.
  bool is_terminal() const;

 private:
  std::FILE* in_;
};

}  // namespace tolvan::platform
