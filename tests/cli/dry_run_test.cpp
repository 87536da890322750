// --dry-run: the DOS commands print what they print in a real run and end with its status,
// the image and the directory stay as they were, and the change report names the change.
#include <gtest/gtest.h>

#include <map>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"

namespace tolvan::testing {
namespace {

using Files = std::map<std::string, Bytes>;

Files files_of(const CliSandbox& box) {
  Files files;
  for (const std::string& name : box.files()) files[name] = box.read(name);
  return files;
}

void set_up(const CliSandbox& box) {
  ImagePlan plan = large_image();
  plan.members = {member(0x4008, pattern(4096, 1), "font.bin"),
                  member(0x4012, pattern(64, 2), "oem0.bin")};
  plan.finish = true;
  box.write("bios.bin", build_image(plan));
  box.write("logo.bmp", tiny_bmp());
  box.write("vga.rom", pci_rom(0x1002, 0x4742, 3));
  box.write("ACPITBL.BIN", pattern(500, 4));  // a default source kept from an earlier run
  // A temporary file a killed run left: a real run removes it, a dry run leaves it alone.
  box.write(".tolvan-999999-aBcDeF", {});
}

TEST(DryRun, SameOutputAndStatusAsTheRealRunAndNothingWritten) {
  const struct {
    std::vector<std::string> commands;
    std::string input;
    std::string report;  // a line the change report must hold
  } cases[] = {
      {{"/logo", "logo.bmp", "/vga", "vga.rom"},
       "",
       "Members added:\n  LOGO BitMap (4000:0000) \"logo.bmp\""},
      // The member after the released one moves down but is no change.
      {{"/fnt0", "release"},
       "",
       "Members added: none\nMembers replaced: none\nMembers removed:\n  FNT0 ROM (4008:0000) "
       "\"font.bin\" at 0x20000, 4132 bytes\nTotal"},
      {{"/oem0", "vga.rom"}, "", "Members replaced:\n  OEM0 CODE (4012:0000) \"oem0.bin\""},
      {{"/acpi"}, "", "Members added:\n  ACPI table (4003:0000) \"ACPITBL.BIN\""},
      {{"/fnt0", "extract"},
       "font_back.bin\n",
       "The image would not change.\nFiles an extract would write:\n  font_back.bin\n"},
      {{"/vga", "missing.rom", "/err"}, "", "The image would not change."},
      {{"/logo", "logo.bmp", "/pci", "missing.rom", "/err"}, "", "Members added:"},
      {{"/D"}, "", "The image would not change."},
  };
  for (const auto& c : cases) {
    CliSandbox real;
    set_up(real);
    std::vector<std::string> args = {"bios.bin"};
    args.insert(args.end(), c.commands.begin(), c.commands.end());
    const RunResult expected = real.run(args, c.input);

    CliSandbox dry;
    set_up(dry);
    const Files before = files_of(dry);
    args.insert(args.begin(), "--dry-run");
    const RunResult r = dry.run(args, c.input);
    const std::string what = c.commands[0] + " " + (c.commands.size() > 1 ? c.commands[1] : "");
    EXPECT_EQ(r.status, expected.status) << what;
    EXPECT_EQ(r.out.substr(0, expected.out.size()), expected.out) << what;
    const std::string report = r.out.substr(std::min(r.out.size(), expected.out.size()));
    EXPECT_NE(report.find("== Dry run: nothing was written =="), std::string::npos) << what;
    EXPECT_NE(report.find(c.report), std::string::npos) << what << "\n" << report;
    EXPECT_TRUE(files_of(dry) == before) << what;
  }
}

TEST(DryRun, RefusedWriteIsReportedAsTheRealRunWouldAndFails) {
  ImagePlan plan = normal_image();
  plan.area_end_word = 0xC000;
  plan.checksum_page_word = 0xB000;  // the area sum byte is the area's last but one byte
  plan.finish = true;
  CliSandbox box;
  box.write("bios.bin", build_image(plan));
  box.write("big.bin", pattern(0x3C000 - 0x10030, 7));
  const Files before = files_of(box);
  const RunResult r = box.run({"--dry-run", "bios.bin", "/NoCompress", "big.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bios.bin is not written: the change would damage the image:"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("The image would not change."), std::string::npos);
  EXPECT_TRUE(files_of(box) == before);
}

}  // namespace
}  // namespace tolvan::testing
