/*
 * Checks the console printer by comparing the exact bytes it sends to standard output and standard
 * error. Apart from one printer that writes into a string, the cases go through capture, which
 * hands a Console on in-memory streams to the test body and gives back both texts. They cover
 * wrapping, column moves, highlighting, prefixed messages and the line end at the close of a run.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace tolvan::platform {
namespace {

struct Captured {
  std::string out;
  std::string err;
};

Captured capture(bool highlight, const std::function<void(Console&)>& body, bool terminal = false) {
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* err = open_memstream(&err_buf, &err_size);
  {
    // The inner block ends the console's life while both streams are still open.
    Console console(out, err, highlight, terminal);
    body(console);
    console.flush();
  }
  // open_memstream brings the buffer and size up to date on a flush or close, so they are read
  // only after this. The caller owns the buffers and must free them.
  std::fclose(out);
  std::fclose(err);
  Captured c{std::string(out_buf, out_size), std::string(err_buf, err_size)};
  std::free(out_buf);
  std::free(err_buf);
  return c;
}

TEST(Console, WrapsAtColumnEighty) {
  const std::string eighty(80, '=');
  const auto c = capture(false, [&](Console& con) {
    con.write(eighty);
    con.write("next");
    // The 80th character already brought the line end, so the cursor counts from 0 on a new line.
    EXPECT_EQ(con.cursor(), 4);
    con.write(std::string(79, 'x'));
    con.write("\n");
  });
  // Of the 79 characters, 76 fill the line after the 4 of "next", and 3 wrap.
  EXPECT_EQ(c.out, eighty + "\nnext" + std::string(76, 'x') + "\n" + "xxx\n");
}

TEST(Console, MoveToColumn) {
  struct Case {
    std::string before;
    int column;
    std::string expected;
  };
  // Columns count from 1, so column 80 needs 79 characters before it. A column at or behind the
  // cursor, or past 80, writes nothing.
  const Case cases[] = {
      {"abc", 40, "abc" + std::string(36, ' ')},  // 39 characters before column 40
      {std::string(39, 'a'), 40, std::string(39, 'a')},
      {std::string(45, 'a'), 40, std::string(45, 'a')},
      {"ab", 81, "ab"},
      {"ab", 80, "ab" + std::string(77, ' ')},
  };
  for (const auto& c : cases) {
    const auto got = capture(false, [&](Console& con) {
      con.write(c.before);
      con.move_to_column(c.column);
    });
    EXPECT_EQ(got.out, c.expected) << c.before.size() << " -> " << c.column;
  }
}

TEST(Console, HighlightedTextAndStandardError) {
  const auto plain = capture(false, [](Console& con) {
    con.print("Adding %s ", "x.rom");
    con.error(".");
    con.print_highlighted("WARNING : %s", "VGA ROM Max 6 slots.");
  });
  EXPECT_EQ(plain.out, "Adding x.rom WARNING : VGA ROM Max 6 slots.\n");
  EXPECT_EQ(plain.err, ".");

  const auto bright = capture(true, [](Console& con) { con.highlighted("hi"); });
  EXPECT_EQ(bright.out, "\x1b[1mhi\x1b[0m\n");
}

// The modern interface's messages: the prefix and the line end come from the printer, on
// standard error, and the screen's cursor stays where the output left it.
TEST(Console, MessageGetsTheProgramsPrefixAndALineEnd) {
  const auto c = capture(false, [](Console& con) {
    con.print("Adding ");
    con.message("%s: cannot read %s", "dir", "manifest.json");
    EXPECT_EQ(con.cursor(), 7);
  });
  EXPECT_EQ(c.out, "Adding ");
  EXPECT_EQ(c.err, "tolvan: dir: cannot read manifest.json\n");

  std::string kept;
  Console sink(&kept);
  sink.message("%zu members unpacked into %s", std::size_t{3}, "dir");
  EXPECT_EQ(kept, "tolvan: 3 members unpacked into dir\n");
}

TEST(Console, EndRunEndsAnOpenLineOnATerminalOnly) {
  // A carriage return does not end the line: the b after it leaves the line open. Empty output has
  // no line to end.
  const struct {
    std::string text;
    bool terminal;
    std::string out;
  } cases[] = {
      {"Input parameter 8G:0 error.", true, "Input parameter 8G:0 error.\n"},
      {"Input parameter 8G:0 error.", false, "Input parameter 8G:0 error."},
      {"done\n", true, "done\n"},
      {"", true, ""},
      {std::string(80, '='), true, std::string(80, '=') + "\n"},  // the wrap ended the line
      {"a\rb", true, "a\rb\n"},
  };
  for (const auto& c : cases) {
    const auto captured = capture(
        false,
        [&](Console& con) {
          con.write(c.text);
          con.end_run();
        },
        c.terminal);
    EXPECT_EQ(captured.out, c.out) << c.text << (c.terminal ? " terminal" : " pipe");
    EXPECT_EQ(captured.err, "");
  }
}

}  // namespace
}  // namespace tolvan::platform
