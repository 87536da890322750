// Stored names come from the image and are shown with their control bytes replaced.
#include <gtest/gtest.h>

#include <filesystem>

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
  EXPECT_EQ(extracted.out.find('\x1b'), std::string::npos) << extracted.out;
}

// A stored name that cannot be written to (a folder has it here; Windows refuses control
// bytes in names anyway) is named in the failure without its control bytes too.
TEST(HostileNames, FailedExtractNamesTheFileWithoutControlBytes) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {{0x4086, 0, "a\x1b[2Jb.rom", bytes_of("rom"), std::nullopt}};
  box.write("b.bin", build_image(plan));
  std::filesystem::create_directory(box.path("a\x1b[2Jb.rom"));

  const RunResult r = box.run({"b.bin", "/pci", "extract"}, "\n");
  EXPECT_NE(r.out.find("Can't write a?[2Jb.rom; the extracted d"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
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
