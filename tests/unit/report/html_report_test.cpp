// The page over facts that images rarely show: an overfilled area, a boot-block VGA ROM,
// faults of a member that has no row, an image whose layout cannot be read.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "inspect/image_report.h"
#include "support/image_builder.h"
#include "support/microcode_records.h"
#include "support/microcode_updates.h"

namespace tolvan::report {
namespace {

TEST(HtmlReport, FreeSpaceInWords) {
  // remain is an unsigned count that wraps below zero when the area is overfilled: 0xFFFFFA00
  // stands for -0x600, so the words give 0.00 KB free and 1536 bytes, or 1.50 KB, over. In the
  // first row 0x432C7 is 275143 bytes, and 275143 / 1024 rounds to 268.69.
  const struct {
    std::uint32_t space, remain;
    const char* words;
  } cases[] = {
      {0x55000, 0x432C7, "268.69 KB free of 340.00 KB"},
      {0x3C000, 0, "0.00 KB free of 240.00 KB"},
      {0x3C000, 0xFFFFFA00, "0.00 KB free of 240.00 KB, 1.50 KB over"},
  };
  for (const auto& c : cases) {
    image::SpaceFigures figures;
    figures.space = c.space;
    figures.remain = c.remain;
    EXPECT_EQ(free_space_words(figures), c.words);
  }
}

TEST(HtmlReport, BootBlockVgaRomIsMappedAndDescribed) {
  auto plan = testing::large_image();
  plan.btvga_marker = 0x10000;
  plan.btvga_rom = tolvan::Bytes(0x1000, 0);
  // An option ROM starts 55 AA and gives its length in the third byte, in units of 512 bytes: 8 *
  // 512 = 4096, the 0x1000 bytes allotted above. Change the byte and the buffer together.
  plan.btvga_rom[0] = 0x55;
  plan.btvga_rom[1] = 0xAA;
  plan.btvga_rom[2] = 8;
  const inspect::ImageReport facts = inspect::inspect_image(testing::build_image(plan));
  ASSERT_TRUE(facts.btvga.rom_present);
  const std::string page = render_html_report(facts, {"big.bin", {}, {}, {}});
  // The boot block is the last 0x20000 bytes of the 0x80000-byte image, and the ROM stands 0x10
  // after the marker: 0x60000 + 0x10010 = 0x70010. The map's attribute has this in decimal,
  // 458768, the description further down in hex.
  const std::uint32_t at = 0x80000 - 0x20000 + 0x10010;
  EXPECT_NE(page.find("data-kind=\"btvga\" data-offset=\"" + std::to_string(at) +
                      "\" data-size=\"4096\""),
            std::string::npos);
  EXPECT_NE(page.find(">Boot-block VGA<"), std::string::npos);  // its lane
  EXPECT_NE(page.find("On Board VGA ROM In BootBlock</b>: at 0x70010, 4096 bytes"),
            std::string::npos);
}

TEST(HtmlReport, MicrocodeRowsForTheRecordsEachSlotPasses) {
  auto plan = testing::normal_image();
  plan.microcode_slots = {testing::update_record({0x2E, 0x0F29, 0x04}), testing::bridge_record({})};
  // The member's second slot passes neither test.
  tolvan::Bytes member = testing::update_record({0x17, 0x06F2, 0x02});
  // Slots are 2048 bytes, so the fill makes a second slot at 0x800 of the member and leaves the
  // record in the first one as it is.
  member.resize(2 * 2048, 0x5A);
  plan.members = {{0x4001, 0, "cpu.bin", member}};
  const inspect::ImageReport facts = inspect::inspect_image(testing::build_image(plan));
  const std::string page = render_html_report(facts, {"bios.bin", {}, {}, {}});
  // substr throws when find gives npos, so a page without the table ends the test here and cannot
  // pass the absence check further down.
  const std::string table = page.substr(page.find("<table class=\"microcode\">"));
  EXPECT_NE(table.find("<td>micro-code area</td><td class=\"num\">0x3D000</td><td>update</td>"
                       "<td class=\"mono\">PGA478</td><td class=\"mono\">0x2E</td>"
                       "<td class=\"mono\">0x0F29</td>"),
            std::string::npos);
  EXPECT_NE(table.find("<td>bridge</td><td></td><td class=\"mono\">0x0012</td>"
                       "<td class=\"mono\">0x0683</td><td class=\"mono\">0x11223344</td>"
                       "<td class=\"mono\">0x55667788</td>"),
            std::string::npos);
  // Offsets of a member's entries count from the start of its own data, hence 0x00000; those of
  // the micro-code area count from the start of the image, as 0x3D000 above.
  EXPECT_NE(table.find("<td>member 1</td><td class=\"num\">0x00000</td><td>update</td>"
                       "<td class=\"mono\">MOBILE</td>"),
            std::string::npos);
  EXPECT_EQ(table.find("0x00800"), std::string::npos);  // the slot that is neither
  // Rows are counted by their line ends, which works only while the page puts each row on one
  // line.
  const std::size_t rows = static_cast<std::size_t>(std::count(
      table.begin(), table.begin() + static_cast<std::ptrdiff_t>(table.find("</table>")), '\n'));
  EXPECT_EQ(rows, 1u + 1u + 3u);  // the table line, the heading, three entries

  // Slots that pass neither test are no entries: no table at all.
  auto none = testing::normal_image();
  none.members = {{0x4001, 0, "cpu.bin", tolvan::Bytes(2048, 0x5A)}};
  const inspect::ImageReport no_entries = inspect::inspect_image(testing::build_image(none));
  // The facts do list the slot, so the missing table below shows that the page leaves it out, not
  // that the inspection saw nothing.
  ASSERT_FALSE(no_entries.microcode.empty());
  const std::string plain = render_html_report(no_entries, {"bios.bin", {}, {}, {}});
  EXPECT_EQ(plain.find("class=\"microcode\""), std::string::npos);
  EXPECT_NE(plain.find("<p>No micro-code entry.</p>"), std::string::npos);
}

TEST(HtmlReport, TheUpdatesTableShowsWhatTheMicrocodeListingShows) {
  auto plan = testing::large_image();
  testing::UpdatePlan core2;
  core2.total_size = 4096;
  // One extended signature takes 32 bytes at the end of the update: a 20-byte table header and a
  // 12-byte entry. With the 48-byte update header that leaves 4096 - 48 - 32 = 4016 bytes of data,
  // the size the row shows before the total. The flags 0x80 have only bit 7 set, hence platforms
  // 7.
  core2.extended = {{0x6FD, 0x80}};
  plan.members = {{0x4001, 0, "cpu.bin", testing::make_update(core2)}};
  const tolvan::Bytes image = testing::build_image(plan);
  ReportExtras extras{"bios.bin", {}, {}, {}};
  // The decoded updates reach the page through the extras, apart from the facts, so both must be
  // made from the same image bytes.
  extras.microcode_updates = inspect::microcode_report(image);
  const std::string page = render_html_report(inspect::inspect_image(image), extras);
  EXPECT_NE(page.find("<p>Micro-code area at 0x68000: 0 bytes used, 65536 bytes free. CPU micro "
                      "code member 1: 4096 bytes decoded"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>member 1</td><td class=\"num\">0x00000</td><td class=\"num\">2</td>"
                      "<td class=\"mono\">0x000006F6</td><td class=\"num\">6</td>"
                      "<td class=\"num\">0x0F</td><td class=\"num\">6</td><td>0</td>"
                      "<td class=\"mono\">0x000000D0</td><td>2010-09-30</td>"
                      "<td class=\"num\">4016</td><td class=\"num\">4096</td>"
                      "<td><span class=\"ok\">holds</span></td>"
                      "<td>0x000006FD (family 6, model 0x0F, stepping 13), platforms 7</td></tr>"),
            std::string::npos)
      << page.substr(page.find("<h2>Micro code"), 1500);
}

TEST(HtmlReport, FaultsOfMembersWithoutARowAreListedAtTheTop) {
  const inspect::ImageReport facts =
      inspect::inspect_image(testing::build_image(testing::normal_image()));
  // Member faults are keyed by member number. Number 7 has no row to carry its text, so it joins
  // the list at the top, after the image's own fault; the total counts both.
  ReportExtras extras{"bios.bin", {{7, {"what is wrong"}}}, {"image at 0x3CFFE: sum"}, {}};
  const std::string page = render_html_report(facts, extras);
  EXPECT_NE(page.find("Check: 2 faults found."), std::string::npos);
  EXPECT_NE(page.find("<li>image at 0x3CFFE: sum</li><li>member 7: what is wrong</li>"),
            std::string::npos);
}

TEST(HtmlReport, ImageThatCannotBeReadGivesOnlyTheReason) {
  const inspect::ImageReport facts = inspect::inspect_image(tolvan::Bytes(0x1000, 0xFF));
  ASSERT_TRUE(facts.layout_error);
  const std::string page = render_html_report(facts, {"<tiny>.bin", {}, {}, {}});
  EXPECT_NE(page.find("<h1>&lt;tiny&gt;.bin</h1>"), std::string::npos);
  EXPECT_NE(page.find("The image cannot be read: "), std::string::npos);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  // The short page is still a finished document: the closing tag and its line end are the last 8
  // characters.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace tolvan::report
