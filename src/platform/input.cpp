/*
 * Reads a line from a C stream, asking the console reader first and otherwise collecting bytes up
 * to a newline.
 */
#include "platform/input.h"

#include "platform/terminal.h"

namespace tolvan::platform {

Input& Input::standard() {
  static Input input(stdin);
  return input;
}

bool Input::is_terminal() const {
  return in_ != nullptr && platform::is_terminal(in_);
}

std::optional<std::string> Input::read_line() {
  if (in_ == nullptr) return std::nullopt;
  if (ConsoleLine typed = read_console_line(in_); typed.console) return typed.text;
  std::string line;
  int ch = 0;
  bool any = false;
  while ((ch = std::fgetc(in_)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line.push_back(static_cast<char>(ch));
  }
  // A bare "\n" has set `any` and returns an empty line; nothing is returned only when the first
  // fgetc gives EOF.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tolvan::platform
