// The page over facts that images rarely show: an overfilled area, a boot-block VGA ROM,
// faults of a member that has no row, an image whose layout cannot be read.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include "inspect/image_report.h"
#include "support/image_builder.h"

namespace tolvan::report {
namespace {

TEST(HtmlReport, FreeSpaceInWords) {
  const struct {
    std::uint32_t space, remain;
    const char* words;
  } cases[] = {
      {0x55000, 0x432C7, "268.69 KB free of 340.00 KB"},
      {0x3C000, 0, "0.00 KB free of 240.00 KB"},
      {0x3C000, 0xFFFFFA00, "0.00 KB free of 240.00 KB, 1.50 KB over"},
  };
  for (const auto& c : cases) {
    components::SpaceFigures figures;
    figures.space = c.space;
    figures.remain = c.remain;
    EXPECT_EQ(free_space_words(figures), c.words);
  }
}

TEST(HtmlReport, BootBlockVgaRomIsMappedAndDescribed) {
  auto plan = testing::large_image();
  plan.btvga_marker = 0x10000;
  plan.btvga_rom = lzh::Bytes(0x1000, 0);
  plan.btvga_rom[0] = 0x55;
  plan.btvga_rom[1] = 0xAA;
  plan.btvga_rom[2] = 8;
  const inspect::ImageReport facts = inspect::inspect_image(testing::build_image(plan));
  ASSERT_TRUE(facts.btvga.rom_present);
  const std::string page = render_html_report(facts, {"big.bin", {}, {}, {}});
  const std::uint32_t at = 0x80000 - 0x20000 + 0x10010;
  EXPECT_NE(page.find("data-kind=\"btvga\" data-offset=\"" + std::to_string(at) +
                      "\" data-size=\"4096\""),
            std::string::npos);
  EXPECT_NE(page.find(">Boot-block VGA<"), std::string::npos);  // its lane
  EXPECT_NE(page.find("On Board VGA ROM In BootBlock</b>: at 0x70010, 4096 bytes"),
            std::string::npos);
}

TEST(HtmlReport, FaultsOfMembersWithoutARowAreListedAtTheTop) {
  const inspect::ImageReport facts =
      inspect::inspect_image(testing::build_image(testing::normal_image()));
  ReportExtras extras{"bios.bin", {{7, {"what is wrong"}}}, {"image at 0x3CFFE: sum"}, {}};
  const std::string page = render_html_report(facts, extras);
  EXPECT_NE(page.find("Check: 2 faults found."), std::string::npos);
  EXPECT_NE(page.find("<li>image at 0x3CFFE: sum</li><li>member 7: what is wrong</li>"),
            std::string::npos);
}

TEST(HtmlReport, ImageThatCannotBeReadGivesOnlyTheReason) {
  const inspect::ImageReport facts = inspect::inspect_image(lzh::Bytes(0x1000, 0xFF));
  ASSERT_TRUE(facts.layout_error);
  const std::string page = render_html_report(facts, {"<tiny>.bin", {}, {}, {}});
  EXPECT_NE(page.find("<h1>&lt;tiny&gt;.bin</h1>"), std::string::npos);
  EXPECT_NE(page.find("The image cannot be read: "), std::string::npos);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace tolvan::report
