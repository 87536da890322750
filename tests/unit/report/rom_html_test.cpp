// The report's table of option ROMs: each ROM member's identity, its images and its sum; a
// member of an option-ROM slot without a ROM says so; texts from the ROM are escaped.
#include "report/rom_html.h"

#include <gtest/gtest.h>

#include "inspect/image_report.h"
#include "report/html_report.h"
#include "support/image_builder.h"
#include "unit/formats/rom_fixtures.h"

namespace tolvan::report {
namespace {

using testing::legacy_rom;
using testing::LegacyPlan;

TEST(RomHtml, EachOptionRomWithItsIdentityAndSum) {
  LegacyPlan nic;
  nic.indicator = 0;
  nic.pnp_at = 0xC0;
  Bytes rom = testing::joined(legacy_rom(nic), testing::efi_image(2, 0x8086, 0x100E));
  testing::put_text(rom, 0x120, "<b>&Boot");  // the "$PnP" product, as the ROM has it
  testing::make_sum_zero(rom, 0, 1024);
  LegacyPlan bad;
  bad.device = 0x10D3;
  bad.sum_zero = false;
  auto plan = testing::normal_image();
  plan.members = {{0x4000, 0, "logo.bmp", tolvan::Bytes{'B', 'M'}},
                  {0x4086, 0, "nic.rom", rom},
                  {0x4087, 0, "bad.rom", legacy_rom(bad)},
                  {0x4088, 0, "raw.bin", tolvan::Bytes{1, 2, 3}}};
  const inspect::ImageReport facts = inspect::inspect_image(testing::build_image(plan));
  const std::string section = option_rom_section(facts);
  EXPECT_EQ(section.find("data-rom=\"1\""), std::string::npos);  // the logo has no row
  EXPECT_NE(section.find("<tr data-rom=\"2\"><td class=\"num\">2</td><td>PCI ROM[A]</td>"
                         "<td class=\"mono\">nic.rom</td><td class=\"mono\">8086:100E</td>"
                         "<td class=\"mono\">020000</td><td>x86 + UEFI x64 boot-service-driver</td>"
                         "<td class=\"num\">02h: 1024 bytes</td><td><span class=\"ok\">0 (holds)"
                         "</span></td><td>&lt;b&gt;&amp;Boot (Maker Inc.)</td></tr>"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("<td class=\"mono\">8086:10D3</td>"), std::string::npos);
  EXPECT_NE(section.find("<span class=\"bad\">25h: the BIOS may skip it</span>"),
            std::string::npos);
  EXPECT_NE(section.find("<tr data-rom=\"4\">"), std::string::npos);
  EXPECT_NE(section.find("No option ROM: the data does not start 55 AA"), std::string::npos);

  const std::string page = render_html_report(facts, {"b.bin", {}, {}, {}});
  EXPECT_NE(page.find("<h2>Option ROMs</h2>\n" + section), std::string::npos);

  auto none = testing::normal_image();
  EXPECT_EQ(option_rom_section(inspect::inspect_image(testing::build_image(none))),
            "<p>The image holds no option ROM.</p>\n");
}

}  // namespace
}  // namespace tolvan::report
