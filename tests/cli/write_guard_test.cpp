// The write guard on the DOS interface: a command whose result would damage a member leaves
// the image as it was and fails; a sound edit of an image with old faults still goes ahead.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "image/image_checksums.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

// The checksum page is the area's last 4 KB page: the area sum byte and its companion are
// the area's last two bytes (0x3BFFE, 0x3BFFF), inside the 63 bytes past the area end that an
// add lets a new member reach.
ImagePlan checksums_at_the_area_end() {
  ImagePlan plan = normal_image();
  plan.area_end_word = 0xC000;       // area end 0x3C000
  plan.checksum_page_word = 0xB000;  // checksum page 0x3B000
  plan.finish = true;
  return plan;
}

TEST(WriteGuard, AddWhoseMemberTheFinishWouldOverwriteIsRefused) {
  // New member at 0x10000 with the name "big.bin" (a header of 34 bytes; "/NoCompress" pads
  // it by 14 to align the data): its data ends at 0x3C000, over the checksum bytes. A
  // stored-mode member carries no usable CRC, so there only the overlap check sees it.
  const struct {
    const char* option;
    const char* item;
    std::size_t size;
  } cases[] = {{"/NoCompress", "NoCompress ROM", 0x3C000 - 0x10030},
               {"/oem0", "OEM0 CODE", 0x3C000 - 0x10022}};
  for (const auto& c : cases) {
    const Bytes before = build_image(checksums_at_the_area_end());
    CliSandbox box;
    box.write("bios.bin", before);
    Bytes payload(c.size);
    std::uint32_t x = 12345;  // incompressible: the encoder stores it
    for (auto& b : payload) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    box.write("big.bin", payload);

    const RunResult r = box.run({"bios.bin", c.option, "big.bin"});
    EXPECT_EQ(r.status, 1) << c.option << "\n" << r.out;
    EXPECT_NE(r.out.find("bios.bin is not written: the change would damage the image:\n"),
              std::string::npos)
        << r.out;
    // (The 80-column console wraps the long line.)
    EXPECT_NE(r.out.find("  member 1 (" + std::string(c.item) + ") at 0x10000: its bytes reach"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The image is left as it was.\n"), std::string::npos);
    EXPECT_TRUE(box.read("bios.bin") == before) << c.option;
  }
}

TEST(WriteGuard, OldFaultsDoNotBlockASoundEdit) {
  ImagePlan plan = normal_image();
  plan.members = {{0x4000, 0, "logo.bmp", bytes_of("old logo")},
                  {0x4012, 0, "oem0.bin", bytes_of("oem code")}};
  Bytes before = build_image(plan);
  const auto members = read_members(before);
  before[members[1].offset + members[1].span - 2] ^= 1;  // member 2's data: a CRC fault
  image::finish_image(before, layout_of(before));
  CliSandbox box;
  box.write("bios.bin", before);

  const RunResult r = box.run({"bios.bin", "/logo", "release"});
  EXPECT_EQ(r.status, 0) << r.out;
  const auto after = read_members(box.read("bios.bin"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].name, "oem0.bin");
}

}  // namespace
}  // namespace tolvan::testing
