// Stored names come from the image: they end at their first 0 byte, are shown with their
// control bytes replaced, and a default extract name with control bytes is refused.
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

  // The default name would create a file named with the raw bytes: the user types a name.
  const RunResult extracted = box.run({"b.bin", "/pci", "extract", "/err"}, "\n");
  EXPECT_NE(extracted.out.find("PCI ROM - - - [A] : a?[2Jb?c.rom\n"), std::string::npos)
      << extracted.out;
  EXPECT_NE(extracted.out.find("type a name to extract to."), std::string::npos) << extracted.out;
  EXPECT_EQ(extracted.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(box.files(), std::vector<std::string>{"b.bin"});

  const RunResult typed = box.run({"b.bin", "/pci", "extract"}, "typed.rom\n");
  EXPECT_EQ(typed.status, 0);
  EXPECT_NE(typed.out.find("[PCI-A] ROM is extracted to typed.rom\n"), std::string::npos)
      << typed.out;
  EXPECT_EQ(box.read("typed.rom"), bytes_of("rom"));
}

TEST(HostileNames, AStoredNameEndsAtItsFirstZeroByte) {
  // "/NoCompress" pads the header after the stored name with a 0 byte and 0xFF filler, which
  // the name length covers: listing, prompt and default extract name show "nc.bin".
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  const Bytes data(300, 0x5A);
  box.write("nc.bin", data);
  ASSERT_EQ(box.run({"b.bin", "/NoCompress", "nc.bin"}).status, 0);
  std::filesystem::remove(box.path("nc.bin"));

  const RunResult listed = box.run({"b.bin", "/D"});
  EXPECT_NE(listed.out.find(" nc.bin\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("nc.bin?"), std::string::npos) << listed.out;

  const RunResult extracted = box.run({"b.bin", "/NoCompress", "extract", "/err"}, "\n");
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_NE(extracted.out.find("Enter an extract file Name :(nc.bin) [NoCompress] ROM is "
                               "extracted to nc.bin"),
            std::string::npos)
      << extracted.out;
  EXPECT_EQ(box.read("nc.bin"), data);
}

// A typed name that cannot be written to (a folder has it here; Windows refuses control
// bytes in names anyway) is named in the failure without its control bytes too.
TEST(HostileNames, FailedExtractNamesTheFileWithoutControlBytes) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {{0x4086, 0, "a\x1b[2Jb.rom", bytes_of("rom"), std::nullopt}};
  box.write("b.bin", build_image(plan));
  std::filesystem::create_directory(box.path("a\x1b[2Jb.rom"));

  const RunResult r = box.run({"b.bin", "/pci", "extract"}, "a\x1b[2Jb.rom\n");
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
