/*
 * Sends text to a pair of stdio streams or to one string, keeping count of the output column. The
 * formatting methods build a string with vformat and pass it to write, highlighted or error.
 * Ordinary text goes through write, which wraps and counts, and then put, which picks the
 * destination; error text skips write and leaves the cursor alone. Failures on standard output are
 * gathered by note_output and reported by output_failure.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"
#include "platform/terminal.h"

namespace tolvan::platform {
namespace {

bool wants_highlight(std::FILE* out) {
  if (!is_terminal(out)) return false;
  // The variable's presence is enough, whatever its value.
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, bool highlight, bool terminal)
    : out_(out), err_(err), highlight_(highlight), terminal_(terminal) {}

Console::Console(std::string* sink)
    : out_(nullptr), err_(nullptr), highlight_(false), terminal_(false), sink_(sink) {}

void Console::put(std::FILE* stream, std::string_view text) {
  if (sink_) {
    sink_->append(text);
    return;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (stream == out_) note_output(ok);
}

void Console::note_output(bool ok) {
  // The first failure is kept, so later ones cannot hide the original reason.
  if (ok || output_failure_) return;
  const int error = errno;
  output_failure_ = error == 0 ? "unknown error" : std::strerror(error);
}

std::optional<std::string> Console::output_failure() {
  if (sink_) return std::nullopt;
  note_output(std::fflush(out_) == 0 && std::ferror(out_) == 0);
  return output_failure_;
}

Console& Console::standard() {
  static Console console(stdout, stderr, wants_highlight(stdout), is_terminal(stdout));
  return console;
}

void Console::write(std::string_view text) {
  std::string screen;
  screen.reserve(text.size() + 4);
  for (char ch : text) {
    screen.push_back(ch);
    if (ch == '\n') {
      cursor_ = 0;
    } else if (ch == '\r') {
      cursor_ = 0;
    } else {
      ++cursor_;
      // The wrap happens as soon as column 80 is filled, so 80 characters followed by '\n' produce
      // an empty line as well.
      if (cursor_ == kWidth) {
        screen.push_back('\n');
        cursor_ = 0;
      }
    }
  }
  put(out_, screen);
}

void Console::print(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  write(text);
}

void Console::highlighted(std::string_view text) {
  // The escape codes go straight to put because write would count their characters as columns.
  if (highlight_) put(out_, "\x1b[1m");
  write(text);
  if (highlight_) put(out_, "\x1b[0m");
  write("\n");
}

void Console::print_highlighted(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  highlighted(text);
}

void Console::move_to_column(int column) {
  if (column > kWidth) return;
  // With the cursor at 4, column 10 gives target 9 and five spaces, and the next character is the
  // tenth.
  const int target = column - 1;
  if (target <= cursor_) return;
  write(std::string(static_cast<std::size_t>(target - cursor_), ' '));
}

void Console::error(std::string_view text) {
  if (sink_) {
    sink_->append(text);
    return;
  }
  note_output(std::fflush(out_) == 0);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void Console::print_error(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  error(text);
}

void Console::message(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  error("tolvan: " + text + "\n");
}

void Console::end_run() {
  if (terminal_ && cursor_ != 0) write("\n");
}

void Console::flush() {
  if (sink_) return;
  note_output(std::fflush(out_) == 0);
  std::fflush(err_);
}

}  // namespace tolvan::platform
