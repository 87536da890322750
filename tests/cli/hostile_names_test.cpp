// Stored names come from the image and are shown with their control bytes replaced.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

TEST(HostileNames, ControlBytesInStoredNamesAreNotSentToTheTerminal) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {{0x4086, 0, "a\x1b[2Jb\rc.rom", bytes_of("rom"), std::nullopt}};
  box.write("b.bin", build_image(plan));

  const RunResult listed = box.run({"b.bin", "/D"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("a?[2Jb?c.rom\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);

  const RunResult extracted = box.run({"b.bin", "/pci", "extract"}, "\n");
  EXPECT_NE(extracted.out.find("PCI ROM - - - [A] : a?[2Jb?c.rom\n"), std::string::npos)
      << extracted.out;
  EXPECT_EQ(extracted.out.find('\x1b'), std::string::npos);
}

TEST(HostileNames, DisplayPassesOverItsOperand) {
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  // "/err" after "/D" is the operand of "/D": the listing runs and the report follows.
  const RunResult r = box.run({"b.bin", "/ncr", "/D", "/err"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("BIOS component ********"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("!!! Combine PCI have some error.\n")) << r.out;
}

}  // namespace
}  // namespace tolvan::testing
