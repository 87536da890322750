// Another build of the tool (the Windows one under wine, selected by TOLVAN_TEST_EXE) against
// this one: the same commands on the demo image give the same output, status and files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace tolvan::testing {
namespace {

// The demo's files: sample.bin, logo.bmp and vga.rom, made by the sample maker.
void write_demo_files(const CliSandbox& box) {
  const std::string command =
      std::string("\"") + TOLVAN_SAMPLE_EXE + "\" \"" + box.dir().string() + "\" >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(BuildParity, DemoCommandsGiveTheSameOutputAndFiles) {
  if (!testing_other_build()) {
    GTEST_SKIP() << "compares another build with this one: set TOLVAN_TEST_EXE";
  }
  struct Step {
    std::vector<std::string> args;
    std::string input;
  };
  // The demo, then a release and a boot-block write, so that every kind of write-back and
  // every work file is compared.
  const std::vector<Step> steps = {
      {{"sample.bin", "/D"}, ""},
      {{"sample.bin", "/logo", "logo.bmp", "/vga", "vga.rom"}, ""},
      {{"sample.bin", "/D"}, ""},
      {{"sample.bin", "/logo", "extract"}, "logo_back.bmp\n"},
      {{"sample.bin", "/vga", "release", "/btvga", "vga.rom", "/D", "/err"}, ""},
      {{}, ""},
  };
  CliSandbox other, reference;
  write_demo_files(other);
  write_demo_files(reference);
  for (const Step& step : steps) {
    const std::string what = ::testing::PrintToString(step.args);
    const RunResult a = other.run(step.args, step.input);
    const RunResult b = reference.run_reference(step.args, step.input);
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_EQ(a.out, b.out) << what;
    EXPECT_EQ(a.err, b.err) << what;
    ASSERT_EQ(other.files(), reference.files()) << what;
    for (const std::string& name : reference.files()) {
      EXPECT_TRUE(other.read(name) == reference.read(name)) << what << ": " << name;
    }
  }
}

}  // namespace
}  // namespace tolvan::testing
