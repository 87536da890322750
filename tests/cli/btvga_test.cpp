// "/btvga" end to end: the ROM written after the boot-block VGA marker, the refusals, and
// the "/D" line that follows a written ROM.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/cli_harness.h"
#include "image/image_checksums.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";
const std::string kBootBlockLine = "\n ****** On Board VGA ROM In BootBlock ******\n";
constexpr std::size_t kBase = 0x80000 - 0x20000;  // search base of the large test image

Bytes vga_rom(std::uint8_t blocks) {
  Bytes rom(std::size_t{blocks} * 512, 0x3C);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = blocks;
  return rom;
}

TEST(BtvgaCommand, WritesTheRomAndDisplayShowsIt) {
  auto plan = large_image();
  plan.btvga_marker = 0x1C000;
  const Bytes before = build_image(plan);
  CliSandbox box;
  box.write("bios.bin", before);
  const Bytes rom = vga_rom(8);
  box.write("vga.rom", rom);

  const RunResult r = box.run({"bios.bin", "/btvga", "vga.rom", "/D"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(kBanner + "Adding vga.rom into BootBlock ..... Success\n", 0), 0u);
  // The line stands between the space report and the micro-code table.
  EXPECT_NE(r.out.find("  Remain compress code space = 45000h(276.00K)\n" + kBootBlockLine +
                       "\n                          ** Micro Code Information **\n"),
            std::string::npos)
      << r.out;

  // The ROM at relative 0x1C010, 0xFF up to 0x1DFFF, then the checksums the run keeps right.
  Bytes expected = before;
  const auto area = std::span<std::uint8_t>(expected).subspan(kBase + 0x1C010, 0x1FF0);
  std::fill(area.begin(), area.end(), 0xFF);
  std::copy(rom.begin(), rom.end(), area.begin());
  image::finish_image(expected, layout_of(expected));
  EXPECT_TRUE(box.read("bios.bin") == expected);
}

TEST(BtvgaCommand, RefusalsLeaveTheImageAlone) {
  const struct {
    const char* what;
    std::optional<std::uint32_t> marker;
    std::uint8_t blocks;
    int status;
    std::string out;
  } cases[] = {
      {"not enough space", 0x1C000, 64, 1,
       "bios.bin have not enough space for adding ROM.\n\n\n!!! Combine  have some error.\n"},
      {"marker in the last record", 0x1E000, 1, 1,
       "bios.bin have not enough space for adding ROM.\n\n\n!!! Combine  have some error.\n"},
      // Nothing written: the command failed.
      {"no marker", std::nullopt, 8, 1, "\n!!! Combine  have some error.\n"},
  };
  for (const auto& c : cases) {
    auto plan = large_image();
    plan.btvga_marker = c.marker;
    const Bytes before = build_image(plan);
    CliSandbox box;
    box.write("bios.bin", before);
    box.write("vga.rom", vga_rom(c.blocks));
    const RunResult r = box.run({"bios.bin", "/btvga", "vga.rom", "/err"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, kBanner + c.out) << c.what;
    EXPECT_TRUE(box.read("bios.bin") == before) << c.what;
  }
}

}  // namespace
}  // namespace tolvan::testing
