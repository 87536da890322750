// On a terminal, a run whose output ends mid-line ends it with one line end, so the shell's
// prompt starts on a line of its own; on a pipe or a file the output stays as written.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

TEST(TerminalEnd, AnOpenLastLineIsEndedOnATerminalOnly) {
  TOLVAN_POSIX_ONLY("under wine a terminal shows wine's console, which redraws the output");
  ImagePlan plan = normal_image();
  plan.members = {{.segment = 0x4012, .name = "o.bin", .data = bytes_of("oem")}};
  const Bytes image = build_image(plan);
  const struct {
    std::vector<std::string> args;
    std::string input;
    bool open_line;  // the run's output ends mid-line
  } cases[] = {
      {{"b.bin", "/other", "80G0:0", "v.rom"}, "", true},
      {{"b.bin", "/oem0", "extract"}, "out.bin\n", true},  // the prompt answered from a file
      {{"b.bin", "/oem0", "release"}, "", true},
      {{"b.bin", "/D"}, "", false},
      {{"b.bin", "/ncr"}, "", false},
  };
  // NO_COLOR keeps highlighting escapes out of the terminal's bytes.
  const std::vector<std::string> environment = {"NO_COLOR=1"};
  for (const auto& c : cases) {
    CliSandbox pipe_box;
    pipe_box.write("b.bin", image);
    const RunResult piped = pipe_box.run(c.args, c.input, environment);
    CliSandbox tty_box;
    tty_box.write("b.bin", image);
    const RunResult shown = tty_box.run_on_terminal(c.args, c.input, environment);
    EXPECT_EQ(shown.status, piped.status) << c.args[1];
    ASSERT_FALSE(piped.out.empty());
    EXPECT_EQ(piped.out.back() != '\n', c.open_line) << c.args[1];
    EXPECT_EQ(shown.out, piped.out + (c.open_line ? "\n" : "")) << c.args[1];
    EXPECT_TRUE(tty_box.read("b.bin") == pipe_box.read("b.bin")) << c.args[1];
  }
}

}  // namespace
}  // namespace tolvan::testing
