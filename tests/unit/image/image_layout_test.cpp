/*
 * Checks how the positions in a BIOS image are worked out from its bytes, and which images are
 * refused. Apart from the walk bound test, the tests start from a preset plan, change a few words
 * of it, build the image bytes and read the layout back. Normal images give positions as offsets
 * in the 64 KB block that holds the BBSS tag, while the large layout picks 64 KB banks counted
 * from the image end. Refusals are compared by their exact message, so rewording one in the reader
 * breaks a test here.
 */
#include "image/image_layout.h"

#include <gtest/gtest.h>

#include "support/image_builder.h"

namespace tolvan::image {
namespace {

using testing::build_image;
using testing::Bytes;
using testing::ImagePlan;
using testing::large_image;
using testing::layout_of;
using testing::normal_image;
using testing::SystemBiosPlace;

// An empty string means the image was accepted, so the edge cases below compare with "" to prove
// that nothing was refused.
std::string refusal_of(ByteView image) {
  const auto result = read_image_layout(image);
  return result.ok() ? "" : result.message();
}

TEST(ImageLayout, NormalImageReadsTheBbssWords) {
  ImagePlan plan = normal_image();
  plan.logo_flags = 0x5A;
  // Bit 0x02 of the BBSS flags turns the IMD check on.
  plan.bbss_flags = 0x02;
  const ImageLayout l = layout_of(build_image(plan));
  EXPECT_EQ(l.image_size, 0x40000u);
  EXPECT_FALSE(l.large_image);
  EXPECT_FALSE(l.large_layout);
  EXPECT_EQ(l.logo_flags, 0x5A);
  EXPECT_TRUE(l.imd_check);
  EXPECT_EQ(l.bbss.block_start, 0x30000u);
  EXPECT_EQ(l.bbss.position, 0xE100);
  EXPECT_EQ(l.area_end, 0x3C000u);
  EXPECT_EQ(l.checksum_page, 0x3C000u);
  EXPECT_EQ(l.imd_area, 0x3F000u);
  EXPECT_EQ(l.microcode_area, 0x3D000u);
  EXPECT_EQ(l.first_member, 0u);
  EXPECT_EQ(l.system_bios, 0u);
}

TEST(ImageLayout, ChainStartFollowsTheSystemBiosSpace) {
  const struct {
    // The chain starts one byte past the System BIOS span but not below 0x10000: span 0xFFFF gives
    // 0x10000, and 0x10000 gives 0x10001.
    std::uint32_t span, chain_start;
  } cases[] = {{0xBE00, 0x10000}, {0xFFFF, 0x10000}, {0x10000, 0x10001}, {0x12345, 0x12346}};
  for (const auto& c : cases) {
    ImagePlan plan = normal_image();
    plan.system_bios_span = c.span;
    const ImageLayout l = layout_of(build_image(plan));
    EXPECT_EQ(l.chain_start, c.chain_start) << std::hex << c.span;
    EXPECT_EQ(l.system_bios_space, c.chain_start) << std::hex << c.span;
  }
}

TEST(ImageLayout, NoSystemBiosAtTheStartPutsTheChainAtZero) {
  ImagePlan plan = normal_image();
  // With the System BIOS at 0x20000 and the chain at 0, the members have to stop where that member
  // begins, so its offset replaces the BBSS area end.
  plan.system_bios = SystemBiosPlace::top;
  plan.members = {{.segment = 0x4000, .name = "logo.bmp", .data = Bytes(100, 1)}};
  const ImageLayout l = layout_of(build_image(plan));
  EXPECT_EQ(l.chain_start, 0u);
  EXPECT_EQ(l.first_member, 0u);
  EXPECT_EQ(l.area_end, 0x20000u);  // not the BBSS value 0x3C000
  EXPECT_EQ(l.system_bios, 0x20000u);
  EXPECT_EQ(l.system_bios_space, 0x10000u);
}

TEST(ImageLayout, BbssBlockAndAreaEnd) {
  ImagePlan last = normal_image();
  last.bbss_position = 0x9FF0;
  // The low 11 bits set here must not reach the result: 0xE7FF gives an area end of 0xE000 in the
  // block.
  last.area_end_word = 0xE7FF;
  ImageLayout l = layout_of(build_image(last));
  EXPECT_EQ(l.bbss.block_start, 0x30000u);
  EXPECT_EQ(l.area_end, 0x30000u + 0xE000u);

  ImagePlan second = normal_image();
  second.bbss_in_last_block = false;
  // The micro-code area word sits 33 bytes after the tag: 0xFFDD + 33 = 0xFFFE, so its two bytes
  // are the last of the block.
  second.bbss_position = 0xFFDD;  // the last position whose words stay inside the block
  second.area_end_word = 0x8000;
  l = layout_of(build_image(second));
  EXPECT_EQ(l.bbss.block_start, 0x20000u);
  EXPECT_EQ(l.bbss.position, 0xFFDD);
  EXPECT_EQ(l.area_end, 0x28000u);
  EXPECT_EQ(l.microcode_area, 0x20000u + 0xD000u);

  // A tag in both blocks: the one in the block searched first wins.
  Bytes both = build_image(normal_image());
  const std::string tag = "*BBSS*";
  // The tag that build_image wrote in the last block stays, so the result shows that the second
  // last block is searched first.
  std::copy(tag.begin(), tag.end(), both.begin() + 0x20000 + 0x100);
  EXPECT_EQ(layout_of(both).bbss.block_start, 0x20000u);
}

TEST(ImageLayout, LargeImageFindsItsFirstMemberByScanning) {
  ImagePlan plan = large_image();
  const ImageLayout l = layout_of(build_image(plan));
  EXPECT_TRUE(l.large_image);
  EXPECT_EQ(l.first_member, 0x10000u);
  EXPECT_EQ(l.system_bios, 0x10000u);
  EXPECT_EQ(l.chain_start, 0x20000u);

  // The scan folds letter case and tests positions 2 .. 0xFFFC of every 64 KB block.
  const struct {
    // The method text lies two bytes into a member header, so a match at 0x20005 puts the member
    // at 0x20003.
    std::uint32_t method_at;
    const char* text;
    std::uint32_t first_member;
  } cases[] = {
      {0x10002, "-lh5-", 0x10000}, {0x20005, "-LH5-", 0x20003}, {0x30000, "-lh5-", 0x3000E}};
  for (const auto& c : cases) {
    ImagePlan s = large_image();
    // Without this, the System BIOS header at 0x10000 would be found before the text planted in
    // the later blocks.
    s.system_bios = SystemBiosPlace::none;
    Bytes image = build_image(s);
    const std::string text = c.text;
    std::copy(text.begin(), text.end(), image.begin() + c.method_at);
    // Position 0 of a block is not tested, so the text at 0x30000 is passed over and this second
    // copy is found, giving 0x30010 - 2 = 0x3000E.
    if (c.method_at == 0x30000) std::copy(text.begin(), text.end(), image.begin() + 0x30010);
    EXPECT_EQ(layout_of(image).first_member, c.first_member) << std::hex << c.method_at;
  }
}

TEST(ImageLayout, LargeImageWithoutLayoutNibbleTakesTheNormalLayout) {
  ImagePlan plan = large_image();
  // Without the large layout, this word and the IMD word are plain offsets from the BBSS block at
  // 0x60000.
  plan.checksum_page_word = 0x3000;  // low nibble 0
  plan.imd_area_word = 0x4000;
  const ImageLayout l = layout_of(build_image(plan));
  EXPECT_TRUE(l.large_image);
  EXPECT_FALSE(l.large_layout);
  EXPECT_EQ(l.checksum_page, 0x60000u + 0x3000u);
  EXPECT_EQ(l.imd_area, 0x60000u + 0x4000u);
  EXPECT_EQ(l.microcode_area, 0x68000u);  // the large-image rule, whatever the layout
}

TEST(ImageLayout, LargeLayoutPositions) {
  const ImageLayout preset = layout_of(build_image(large_image()));
  EXPECT_TRUE(preset.large_layout);
  EXPECT_EQ(preset.checksum_page, 0x65000u);  // (0x6000 + 0xF000) wraps to 0x5000, bank 14
  EXPECT_EQ(preset.imd_area, 0x7F000u);
  EXPECT_EQ(preset.area_end, 0x65000u);

  // D = 0xE00F and the word 0x1234 at block offset 0xE00A: the last 4 KB page.
  ImagePlan plan = large_image();
  // The low nibble F picks the last bank, 0x70000. The page is 0xE000 + 0x1234 = 0xF234, of which
  // only the high nibble counts, giving 0x7F000.
  plan.page_locator_word = 0xE00F;
  plan.page_adjust_word = 0x1234;
  EXPECT_EQ(layout_of(build_image(plan)).checksum_page, 0x80000u - 0x10000u + 0xF000u);

  plan.page_locator_word = 0x000C;  // bank 12: three banks below the last
  plan.page_adjust_word = 0x0000;
  EXPECT_EQ(layout_of(build_image(plan)).checksum_page, 0x40000u);
}

TEST(ImageLayout, RefusesImagesItCannotUnderstand) {
  const auto with = [](auto change) {
    ImagePlan plan = normal_image();
    change(plan);
    return build_image(plan);
  };
  const struct {
    const char* what;
    Bytes image;
    std::string reason;
  } cases[] = {
      {"small", Bytes(0x1FFFE, 0xFF), "image is smaller than 128 KB"},
      {"odd size", with([](ImagePlan& s) { s.size = 0x40001; }), "image size is odd"},
      {"no record", with([](ImagePlan& s) { s.write_bbss = false; }),
       "no \"*BBSS*\" record in the last 128 KB"},
      {"flags before block", with([](ImagePlan& s) { s.bbss_position = 25; }),
       "the \"*BBSS*\" record reaches outside its 64 KB block"},
      {"words after block", with([](ImagePlan& s) { s.bbss_position = 0xFFDE; }),
       "the \"*BBSS*\" record reaches outside its 64 KB block"},
      {"large without member",
       [] {
         ImagePlan s = large_image();
         s.system_bios = SystemBiosPlace::none;
         return build_image(s);
       }(),
       "no \"-lh\" member in the image"},
      {"page below the file",
       [] {
         ImagePlan s = large_image();
         s.page_locator_word = 0x6000;  // bank 0 of a 0x80000 image lies 8 banks too low
         return build_image(s);
       }(),
       "the checksum page lies outside the image"},
      {"IMD area past the end",
       [] {
         ImagePlan s = large_image();
         // The IMD area's bounds matter only with this flag set; the same area word is accepted
         // further down without it.
         s.bbss_flags = 0x02;
         s.imd_area_word = 0xFC17;  // 0x7FC10 + 1 KB passes 0x80000
         return build_image(s);
       }(),
       "the IMD area lies outside the image"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.image), c.reason) << c.what;

  Bytes lower = build_image(normal_image());
  const std::string tag = "*bbss*";
  // This overwrites the record's own tag. Unlike the scan for member methods, the tag search does
  // not fold letter case.
  std::copy(tag.begin(), tag.end(), lower.begin() + 0x3E100);
  EXPECT_EQ(refusal_of(lower), "no \"*BBSS*\" record in the last 128 KB");

  // Accepted at the edges: the first position, and an IMD area that does not matter.
  EXPECT_EQ(refusal_of(with([](ImagePlan& s) { s.bbss_position = 26; })), "");
  ImagePlan no_check = large_image();
  no_check.imd_area_word = 0xFC17;
  EXPECT_EQ(refusal_of(build_image(no_check)), "");
  // Exactly 128 KB is the smallest size accepted.
  EXPECT_EQ(refusal_of(with([](ImagePlan& s) { s.size = 0x20000; })), "");
}

TEST(ImageLayout, SystemBiosClaimingMoreThanTheImageEndsTheChainAtTheImageEnd) {
  Bytes image = build_image(normal_image());
  // Offset 7 is the compressed size in the header of the member at 0. Its end has to be held to
  // the image size, as a wrapped sum would give a small, believable chain start.
  tolvan::put_u32(image, 7, 0xFFFFFFF0u);  // compressed size that would wrap 32 bits
  const ImageLayout l = layout_of(image);
  EXPECT_EQ(l.chain_start, 0x40000u);
  EXPECT_EQ(l.system_bios_space, 0x40000u);
}

TEST(ImageLayout, WalkBoundSaturates) {
  ImageLayout l;
  l.area_end = 0x3C000;
  EXPECT_EQ(walk_bound(l), 0x3C000u - 64);
  // One byte short of the 64 that are taken off: a plain unsigned 63 - 64 would wrap to a huge
  // bound and let a walk run far past the area.
  l.area_end = 63;
  EXPECT_EQ(walk_bound(l), 0u);
}

}  // namespace
}  // namespace tolvan::image
