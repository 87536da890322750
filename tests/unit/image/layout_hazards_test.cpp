#include "image/layout_hazards.h"

#include <gtest/gtest.h>

#include "image/chain.h"
#include "image/image_checksums.h"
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

// "source at offset" for each hazard, in order; empty when there is none.
std::string hazards_of(const Bytes& image) {
  std::string out;
  for (const LayoutHazard& h : layout_hazards(image, layout_of(image))) {
    char at[16];
    std::snprintf(at, sizeof at, "%llX", static_cast<unsigned long long>(h.offset));
    out += (out.empty() ? "" : "; ") + h.source + " at " + at;
  }
  return out;
}

TEST(LayoutHazards, LayoutsWhoseWritesCoverWhatTheLayoutIsReadFromAreReadAndNamed) {
  // normal_image(): BBSS tag at 0x3E100 (flags byte 0x3E0E6), chain start 0x10000, area
  // end 0x3C000, checksum page 0x3C000, image sum word at 0x3E054.
  const struct {
    const char* what;
    void (*change)(ImagePlan&);
    std::string hazards;
  } cases[] = {
      {"sound", [](ImagePlan&) {}, ""},
      {"area over the record", [](ImagePlan& s) { s.area_end_word = 0xF000; },
       "the BBSS flags byte at 3E0E6; the \"*BBSS*\" tag and its page words at 3E100; the BBSS "
       "area end word at 3E10C; the BBSS IMD area word at 3E112; the BBSS micro-code area word "
       "at 3E121"},
      // An add may write up to 63 bytes past the area end (0x3D000 here).
      {"flags byte in the add's room",
       [](ImagePlan& s) {
         s.area_end_word = 0xD000;
         s.bbss_position = 0xD03E + 26;
       },
       "the BBSS flags byte at 3D03E"},
      {"flags byte just past the add's room",
       [](ImagePlan& s) {
         s.area_end_word = 0xD000;
         s.bbss_position = 0xD03F + 26;
       },
       ""},
      {"IMD area over the record",
       [](ImagePlan& s) {
         s.bbss_flags = 0x02;
         s.imd_area_word = 0xE000;
       },
       "the BBSS flags byte at 3E0E6; the \"*BBSS*\" tag and its page words at 3E100; the BBSS "
       "area end word at 3E10C; the BBSS IMD area word at 3E112; the BBSS micro-code area word "
       "at 3E121"},
      {"IMD area over the record, no IMD check", [](ImagePlan& s) { s.imd_area_word = 0xE000; },
       ""},
      // With its signature the finish leaves the IMD area alone.
      {"IMD area over the record, with its signature",
       [](ImagePlan& s) {
         s.bbss_flags = 0x02;
         s.imd_area_word = 0xE000;
         s.imd_signature = true;
       },
       ""},
      // The finish's two-byte writes: the area checksum on the area end word (tag + 12), the
      // image sum word on the IMD area word (tag + 18).
      {"area checksum over a word",
       [](ImagePlan& s) {
         s.checksum_page_word = 0xD000;
         s.bbss_position = 0xDFFE - 12;
       },
       "the BBSS area end word at 3DFFE"},
      {"image sum word over a word", [](ImagePlan& s) { s.bbss_position = 0xE054 - 18; },
       "the BBSS IMD area word at 3E054"},
      {"image sum word over an unused record byte",
       [](ImagePlan& s) { s.bbss_position = 0xE054 - 20; }, ""},
      // large_image(): System BIOS member at 0x10000, chain start 0x20000, area end 0x65000.
      {"IMD area over the System BIOS header",
       [](ImagePlan& s) {
         s = large_image();
         s.bbss_flags = 0x02;
         s.imd_area_word = 0x0001;  // bank 1, offset 0: 0x10000
       },
       "the System BIOS member's header at 10000"},
      {"page word in the compressed area",
       [](ImagePlan& s) {
         s = large_image();
         s.page_locator_word = 0x000C;  // the word at block offset 0x0A: 0x6000A
       },
       "the checksum page word at 6000A"},
      {"page word in the add's room",
       [](ImagePlan& s) {
         s = large_image();
         s.area_end_word = 0x0000;  // the area ends at the BBSS block start, 0x60000
         s.page_locator_word = 0x000F;
       },
       "the checksum page word at 6000A"},
      {"area ending at the BBSS block of a 2 MB image",
       [](ImagePlan& s) { s = testing::area_to_bbss_block_image(0x200000); },
       "the checksum page word at 1E000A"},
      // A chain at 0 ends where the System BIOS member at the top begins: an add reaching
      // past the area end would write over its header.
      {"System BIOS member at the area end",
       [](ImagePlan& s) { s.system_bios = SystemBiosPlace::top; },
       "the System BIOS member's header at 20000"},
  };
  for (const auto& c : cases) {
    ImagePlan plan = normal_image();
    c.change(plan);
    const Bytes image = build_image(plan);
    ASSERT_TRUE(read_image_layout(image).ok()) << c.what;
    EXPECT_EQ(hazards_of(image), c.hazards) << c.what;
  }
}

TEST(LayoutHazards, AHazardSaysWhichWriteTouchesWhichByte) {
  ImagePlan plan = large_image();
  plan.area_end_word = 0x0000;
  plan.page_locator_word = 0x000F;
  const Bytes image = build_image(plan);
  const auto hazards = layout_hazards(image, layout_of(image));
  ASSERT_EQ(hazards.size(), 1u);
  EXPECT_EQ(hazards[0].text(),
            "an add may write up to 63 bytes past the area end (0x60000 to 0x6003E), over the "
            "checksum page word at 0x6000A: a command that would change it is refused");
}

TEST(LayoutChange, NamesTheFirstByteOrValueThatReadsDifferently) {
  ImagePlan plan = large_image();
  plan.area_end_word = 0x0000;
  plan.page_locator_word = 0x000F;
  plan.finish = true;
  const Bytes before = build_image(plan);
  EXPECT_TRUE(layout_reads_the_same(before, before));

  const struct {
    const char* what;
    void (*change)(Bytes&);
    std::string change_text;  // empty: reads the same
  } cases[] = {
      {"a member's byte", [](Bytes& b) { b[0x20100] ^= 1; }, ""},
      {"the logo flags byte", [](Bytes& b) { b[0x80000 - 0x1FA6] ^= 1; }, ""},
      // The page word 0xF000 gives the page 0x7F000; 0x0000 gives 0x70000.
      {"the page word", [](Bytes& b) { b[0x6000B] = 0x00; },
       "the checksum page word at 0x6000A changed"},
      // The page stays where it is (only the high nibble of page + word counts), but a byte
      // it is read from changed.
      {"the page word's low byte", [](Bytes& b) { b[0x6000A] = 0x12; },
       "the checksum page word at 0x6000A changed"},
      {"the flags byte", [](Bytes& b) { b[0x66100 - 26] = 0x02; },
       "the BBSS flags byte at 0x660E6 changed"},
      {"the System BIOS header's name", [](Bytes& b) { b[0x10000 + 22] ^= 0x20; },
       "the System BIOS member's header at 0x10000 changed"},
      // Its words read 0xFFFF (a large layout; area end 0x6F000, page 0x7E000).
      {"a tag found first",
       [](Bytes& b) {
         std::copy_n("*BBSS*", 6, b.begin() + 0x60100);
         b[0x60100 - 26] = 0x00;
       },
       "the BBSS record's place reads 0x60100 instead of 0x66100"},
  };
  for (const auto& c : cases) {
    Bytes after = before;
    c.change(after);
    const auto change = layout_change(before, after);
    EXPECT_EQ(change ? change->what : "", c.change_text) << c.what;
    EXPECT_EQ(layout_reads_the_same(before, after), c.change_text.empty()) << c.what;
  }

  Bytes unreadable = before;
  std::copy_n("*bbss*", 6, unreadable.begin() + 0x66100);
  const auto change = layout_change(before, unreadable);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->offset, 0x66101u);
  EXPECT_EQ(change->what,
            "the \"*BBSS*\" tag and its page words at 0x66100 changed, and the layout cannot be "
            "read: no \"*BBSS*\" record in the last 128 KB");
  EXPECT_TRUE(layout_reads_the_same(unreadable, unreadable));
}

}  // namespace
}  // namespace tolvan::image
