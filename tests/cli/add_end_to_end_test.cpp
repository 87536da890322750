// A run of several adds, end to end: the image's checksums hold afterwards, every member
// decodes to its input, and an independent LZH tool accepts the member file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "image/image_checksums.h"

namespace tolvan::testing {
namespace {

// Relies on the exit status of the shell's own lookup, so a shell that has no "command" builtin
// also counts as lhasa being absent.
bool lhasa_available() {
  return std::system("command -v lhasa >/dev/null 2>&1") == 0;
}

TEST(AddEndToEnd, ChecksumsMembersAndTheMemberFile) {
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  const Bytes vga = pci_rom(0x1002, 0x4750, 1, 64);  // 32 KB
  const Bytes pci = pci_rom(0x8086, 0x1229, 2);
  const Bytes isa = isa_rom(3);
  const Bytes cpucode = pattern(4096, 4);
  Bytes text;
  // The number wraps after 36, so the same 37 lines recur through the text and it compresses well;
  // the "-lh5-" check below depends on that.
  for (int i = 0; i < 400; ++i) {
    const Bytes line = bytes_of("line " + std::to_string(i % 37) + " of the OEM text block\n");
    text.insert(text.end(), line.begin(), line.end());
  }
  box.write("vga.rom", vga);
  box.write("pci.rom", pci);
  box.write("isa.rom", isa);
  box.write("CPUCODE.EXE", executable(2, cpucode));
  box.write("oem.txt", text);

  // "/cpucode" is given no file, so its data comes from CPUCODE.EXE, less the 2 x 16 header bytes.
  const RunResult r = box.run({"b.bin", "/vga", "vga.rom", "/pci", "pci.rom", "/isa", "isa.rom",
                               "/cpucode", "/oem0", "oem.txt", "/err"});
  ASSERT_EQ(r.status, 0) << r.out;

  const Bytes image = box.read("b.bin");
  const image::ImageLayout layout = layout_of(image);
  EXPECT_EQ(image::word_sum(image), 0);
  // The slice stops just before offset 0xFFE of the checksum page, because that byte holds the sum
  // and must not be counted in it.
  const ByteView area =
      tolvan::slice(image, layout.first_member, layout.checksum_page + 0xFFE - layout.first_member);
  EXPECT_EQ(image::byte_sum(area), image[layout.checksum_page + 0xFFE]);

  const std::vector<Component> found = components_of(image);
  // Must stop the test on a mismatch: the loop indexes expected by position, and found[4] is read
  // after it.
  ASSERT_EQ(found.size(), 5u);
  // Members are expected in command order; each ROM gets the first slot of its range, as the image
  // starts without components.
  const std::pair<std::uint16_t, const Bytes*> expected[] = {
      {0x4080, &vga}, {0x4086, &pci}, {0x40A4, &isa}, {0x4001, &cpucode}, {0x4012, &text}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].segment, expected[i].first) << i;
    EXPECT_TRUE(found[i].content == *expected[i].second) << i;
  }
  EXPECT_EQ(found[4].method, "-lh5-");

  // Comes last because GTEST_SKIP returns from the test; the checks above have run by then.
  if (!lhasa_available()) {
    std::fprintf(stderr, "\n*** lhasa is not on PATH: the member file check is SKIPPED. ***\n\n");
    GTEST_SKIP() << "lhasa not installed";
  }
  const std::string command = "cd '" + box.dir().string() + "' && lhasa t bios.rom >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace tolvan::testing
