#pragma once
// The console: an 80-column text screen on standard output.
//
// Every standard-output byte goes through one Console so that the cursor column is known.
// When a character lands in column 80 a line end is inserted (the screen wraps), so output
// is the same on a terminal and on a pipe. Highlighted text is the text followed by a line
// end; on a terminal it is shown bright. On a terminal a run's output that ends mid-line is
// ended with one line end (end_run), so the shell's prompt starts on a line of its own.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/format.h"

namespace tolvan::platform {

class Console {
 public:
  static constexpr int kWidth = 80;

  // `highlight` decides whether highlighted text gets escape codes; `terminal` whether
  // standard output is a terminal (see end_run).
  Console(std::FILE* out, std::FILE* err, bool highlight, bool terminal = false);

  // A console on the process's standard output and error; highlighting is on only for a
  // terminal with NO_COLOR unset and TERM not "dumb".
  static Console& standard();

  // A console whose output, standard output and error alike, is kept in `sink` in the order
  // written (no highlighting): for an operation whose messages the caller prints itself.
  explicit Console(std::string* sink);

  void write(std::string_view text);
  TOLVAN_PRINTF_FORMAT(2, 3) void print(const char* fmt, ...);

  // Bright text, then a line end.
  void highlighted(std::string_view text);
  TOLVAN_PRINTF_FORMAT(2, 3) void print_highlighted(const char* fmt, ...);

  // Pads with spaces so that the next character lands in `column` (1-based). A column at
  // or left of the cursor, or beyond the screen, writes nothing.
  void move_to_column(int column);

  // A line typed on the terminal was echoed there, ending the screen line.
  void input_echoed() { cursor_ = 0; }

  // Characters on the current line so far (0 at the start of a line).
  int cursor() const { return cursor_; }

  // Standard error; standard output is flushed first so the two keep their order.
  void error(std::string_view text);
  TOLVAN_PRINTF_FORMAT(2, 3) void print_error(const char* fmt, ...);
  // A message in the tool's own words (no DOS text) on standard error: "tolvan: ", the text,
  // a line end. The one place that prefix is written for messages that go through a Console.
  TOLVAN_PRINTF_FORMAT(2, 3) void message(const char* fmt, ...);

  // The end of the run: on a terminal, a line end when the cursor is not at the start of a
  // line; on a pipe or a file nothing, so that output stays byte for byte as written.
  void end_run();

  void flush();

  // Standard output could not be written (a full disk, a closed reader): the system's
  // reason for the first write that failed, else nothing. Flushes it first.
  std::optional<std::string> output_failure();

 private:
  void put(std::FILE* stream, std::string_view text);
  void note_output(bool ok);

  std::FILE* out_;
  std::FILE* err_;
  bool highlight_;
  bool terminal_;
  int cursor_ = 0;
  std::string* sink_ = nullptr;
  std::optional<std::string> output_failure_;
};

}  // namespace tolvan::platform
