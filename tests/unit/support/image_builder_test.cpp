/*
 * Turns image plans into bytes, then reads those bytes back and compares the result with fixed
 * offsets and contents. A test takes a preset plan, may change some of its fields, and passes it
 * to build_image; layout_of, read_members or the lzh header reader then recover what was written.
 * The expected offsets are written out as numbers or worked out from the image size, so a change
 * to a preset's layout has to be repeated here. The tests share no state.
 */
#include "support/image_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "image/image_checksums.h"
#include "lzh/crc16.h"
#include "lzh/member_header.h"

namespace tolvan::testing {
namespace {

TEST(ImageBuilder, PresetsGiveTheDocumentedLayouts) {
  const image::ImageLayout n = layout_of(build_image(normal_image()));
  EXPECT_EQ(n.image_size, 0x40000u);
  EXPECT_EQ(n.bbss.offset(), 0x3E100u);
  EXPECT_EQ(n.area_end, 0x3C000u);
  EXPECT_EQ(n.checksum_page, 0x3C000u);
  EXPECT_EQ(n.imd_area, 0x3F000u);
  EXPECT_EQ(n.microcode_area, 0x3D000u);
  EXPECT_EQ(n.chain_start, 0x10000u);

  const image::ImageLayout l = layout_of(build_image(large_image()));
  EXPECT_EQ(l.image_size, 0x80000u);
  EXPECT_TRUE(l.large_layout);
  EXPECT_EQ(l.bbss.offset(), 0x66100u);
  // The first member and the chain start are separate offsets here, 0x10000 apart.
  EXPECT_EQ(l.first_member, 0x10000u);
  EXPECT_EQ(l.chain_start, 0x20000u);
  EXPECT_EQ(l.area_end, 0x65000u);
  EXPECT_EQ(l.checksum_page, 0x65000u);
  EXPECT_EQ(l.imd_area, 0x7F000u);
  EXPECT_EQ(l.microcode_area, 0x68000u);
}

TEST(ImageBuilder, AreaToBbssBlockImagesOfEverySize) {
  for (const std::uint32_t size : {0x80000u, 0x100000u, 0x200000u}) {
    const image::ImageLayout l = layout_of(build_image(area_to_bbss_block_image(size)));
    // The block starts 0x20000 below the image end: 0x60000, 0xE0000 and 0x1E0000 for the three
    // sizes. The BBSS, area end and checksum page expectations move with it.
    const std::uint32_t block = size - 0x20000;
    EXPECT_TRUE(l.large_layout) << std::hex << size;
    EXPECT_EQ(l.bbss.offset(), block + 0xFF00) << std::hex << size;
    EXPECT_EQ(l.chain_start, 0x20000u) << std::hex << size;
    EXPECT_EQ(l.area_end, block) << std::hex << size;
    EXPECT_EQ(l.checksum_page, block) << std::hex << size;
    EXPECT_EQ(image::checksum_page_word_offset(build_image(area_to_bbss_block_image(size)), l.bbss),
              block + 0x0Au)
        << std::hex << size;
    // These two offsets stay the same for every size. In the 0x80000 image they lie past the end,
    // so only the numbers can be compared, not bytes at those places.
    EXPECT_EQ(l.imd_area, 0xE2000u) << std::hex << size;
    EXPECT_EQ(l.microcode_area, 0xE4000u) << std::hex << size;
  }
}

TEST(ImageBuilder, AMemberWithAGivenSpan) {
  ImagePlan plan = area_to_bbss_block_image(0x100000);
  // The chain starts at 0x20000, so the first span ends at 0x60000. The second is 0x8000A long and
  // ends at 0xE000A, ten bytes into the checksum page that starts at 0xE0000.
  plan.members = {member_with_span(0x4012, "oem.bin", 0x40000),
                  member_with_span(0x4013, "big.bin", 0xE0000 + 10 - 0x60000, 0x77)};
  const Bytes image = build_image(plan);
  const auto found = read_members(image);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].span, 0x40000u);
  EXPECT_EQ(found[1].offset + found[1].span, 0xE000Au);  // up to the page word
  // The expected size comes from the data found, so this checks only the fill byte; the span check
  // above covers the length.
  EXPECT_EQ(found[1].data, Bytes(found[1].data.size(), 0x77));
}

TEST(ImageBuilder, MembersAreValidStoredMembersWithEndMarks) {
  ImagePlan plan = normal_image();
  plan.members = {{.segment = 0x4000, .name = "logo.bmp", .data = bytes_of("123456789")},
                  {.segment = 0x40A0, .offset = 0xC800, .name = "isa.rom", .data = Bytes(300, 7)}};
  const Bytes image = build_image(plan);
  const auto found = read_members(image);
  // The loop indexes plan.members by the position in found, so a different count has to stop the
  // test here.
  ASSERT_EQ(found.size(), 2u);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const MemberPlan& m = plan.members[i];
    EXPECT_EQ(found[i].segment, m.segment);
    EXPECT_EQ(found[i].load_offset, m.offset);
    EXPECT_EQ(found[i].name, m.name);
    EXPECT_EQ(found[i].method, "-lh0-");
    EXPECT_EQ(found[i].data, m.data);
    const auto header = lzh::read_member_header(ByteView(image).subspan(found[i].offset));
    ASSERT_TRUE(header.has_value());  // the header sum holds, or this throws
    EXPECT_EQ(header->crc, lzh::crc16(m.data));
    EXPECT_EQ(image[found[i].offset + found[i].span - 1], 0x00);  // the end mark
  }
  EXPECT_EQ(found[0].offset, 0x10000u);
  EXPECT_EQ(found[1].offset, found[0].offset + found[0].span);
  const std::uint64_t end = found[1].offset + found[1].span;
  // Whatever the members leave free up to the area end at 0x3C000 must stay erased, that is 0xFF.
  EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(end), image.begin() + 0x3C000,
                          [](std::uint8_t b) { return b == 0xFF; }));

  const Bytes file = make_member_file(plan.members[0]);
  // Nine data bytes, eight for the name "logo.bmp", 27 for the rest of the header and one end mark
  // make 45.
  EXPECT_EQ(file.size(), 9u + 8 + 27 + 1);
  EXPECT_EQ(file.back(), 0x00);
  EXPECT_EQ(Bytes(file.begin(), file.end() - 1), make_stored_member(plan.members[0]));
}

TEST(ImageBuilder, WritesRecordAreasAndCanFinish) {
  ImagePlan plan = normal_image();
  plan.bbss_flags = 0x02;
  plan.imd_signature = true;
  plan.logo_flags = 0x81;
  // Slots are 2048 (0x800) bytes apart, so the second starts at 0x3D800. Its ten bytes end at +9,
  // and the remainder of the slot is 0xFF.
  plan.microcode_slots = {Bytes(2048, 0x11), Bytes(10, 0x22)};
  // Counted from 0x20000 below the image end: in this 0x40000 image the marker lands at 0x20000 +
  // 0x1C000 = 0x3C000.
  plan.btvga_marker = 0x1C000;
  plan.btvga_rom = {0x55, 0xAA, 0x08};
  plan.system_bios = SystemBiosPlace::top;
  Bytes image = build_image(plan);
  const image::ImageLayout l = layout_of(image);
  EXPECT_TRUE(l.imd_check);
  EXPECT_EQ(l.logo_flags, 0x81);
  EXPECT_EQ(std::string(image.begin() + l.imd_area, image.begin() + l.imd_area + 4), "IMD$");
  EXPECT_EQ(image[0x3D000 + 2047], 0x11);
  EXPECT_EQ(image[0x3D800 + 9], 0x22);
  EXPECT_EQ(image[0x3D800 + 10], 0xFF);
  EXPECT_EQ(image[0x3E000], 0xFF);  // the slots in use end here
  EXPECT_EQ(std::string(image.begin() + 0x3C000, image.begin() + 0x3C00A), "BtBkVgaRom");
  EXPECT_EQ(image[0x3C010], 0x55);
  EXPECT_EQ(tolvan::get_u16(image, 0x20000 + 17), 0x5000);  // System BIOS at image size - 0x20000
  EXPECT_EQ(l.chain_start, 0u);

  // The other fields keep their values, so the sums are taken over an image that still holds the
  // logo flags, microcode and ROM. Both must be zero at once, so settling one sum must not upset
  // the other.
  plan.imd_signature = false;
  plan.finish = true;
  image = build_image(plan);
  EXPECT_EQ(image::word_sum(image), 0);
  EXPECT_EQ(image::byte_sum(image), 0);
}

TEST(ImageBuilder, WritesAndReadsFiles) {
  // The process id keeps test processes running at the same time from sharing one file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("tolvan_builder_" + std::to_string(::getpid()) + ".bin");
  const Bytes image = build_image(normal_image());
  write_file(path, image);
  // A failed EXPECT does not end the test, so the file is still removed after a mismatch.
  EXPECT_EQ(read_file(path), image);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tolvan::testing
