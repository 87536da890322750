// "/btvga": the room test and the bytes written after the boot-block VGA marker; the "/D"
// line of a present ROM.
#include "components/btvga.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "unit/components/display_fixture.h"

namespace tolvan::components {
namespace {

constexpr std::uint32_t kBase = 0x80000 - 0x20000;  // search base of the large test image

// A ROM file of `file_size` bytes whose byte 2 claims `blocks` 512-byte blocks.
tolvan::Bytes rom_file(std::uint8_t blocks, std::size_t file_size) {
  tolvan::Bytes rom(file_size);
  for (std::size_t i = 0; i < file_size; ++i) rom[i] = static_cast<std::uint8_t>(i % 251 + 1);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = blocks;
  return rom;
}

// A large-layout image with the marker at `marker` (relative) and an old ROM of 0x11 bytes
// filling the area after it, so that the 0xFF fill shows.
tolvan::Bytes image_with_marker(std::optional<std::uint32_t> marker) {
  auto plan = testing::large_image();
  plan.btvga_marker = marker;
  if (marker && *marker + 16 < 0x1E000) plan.btvga_rom.assign(0x1E000 - *marker - 16, 0x11);
  return testing::build_image(plan);
}

TEST(Btvga, WritesTheRomThenFillsTheAreaWithFF) {
  const struct {
    const char* what;
    std::uint32_t marker;
    std::uint8_t blocks;
    std::size_t file_size;
  } cases[] = {
      {"4 KB after a marker at 0x1C000, 0x0FF0 bytes of 0xFF", 0x1C000, 8, 0x1000},
      {"32 KB after a marker at 0x10000, 0xFF up to 0x1DFFF", 0x10000, 64, 0x8000},
      {"exact fit, no 0xFF", 0x1CFF0, 8, 0x1000},
      {"file shorter than its length: 0xFF for the rest", 0x1C000, 2, 0x100},
      {"length 0: only 0xFF", 0x1C000, 0, 0x10},
  };
  for (const auto& c : cases) {
    const tolvan::Bytes before = image_with_marker(c.marker);
    DisplayFixture f(before);
    const tolvan::Bytes rom = rom_file(c.blocks, c.file_size);
    EXPECT_EQ(add_btvga_rom(f.ctx(), rom, "vga.rom"), Outcome::next) << c.what;
    EXPECT_EQ(f.out(), "Adding vga.rom into BootBlock ..... Success\n") << c.what;

    tolvan::Bytes expected = before;
    const std::size_t at = kBase + c.marker + 16;
    const std::size_t length = std::size_t{c.blocks} * 512;
    const auto area = std::span<std::uint8_t>(expected).subspan(at, kBase + 0x1E000 - at);
    std::fill(area.begin(), area.end(), 0xFF);
    std::copy_n(rom.begin(), std::min(length, rom.size()), area.begin());
    // Nothing else changes: not the marker, not the last 8 KB of the image.
    EXPECT_TRUE(f.image() == expected) << c.what;
  }
}

TEST(Btvga, RefusesARomLargerThanTheRoom) {
  const struct {
    const char* what;
    std::uint32_t marker;
    std::uint8_t blocks;
  } cases[] = {
      {"32 KB after a marker at 0x1C000", 0x1C000, 64},
      {"one block more than fits", 0x1CFF0, 9},
      {"marker in the last record: negative room", 0x1E000, 0},
  };
  for (const auto& c : cases) {
    const tolvan::Bytes before = image_with_marker(c.marker);
    DisplayFixture f(before, "board.bin");
    EXPECT_EQ(add_btvga_rom(f.ctx(), rom_file(c.blocks, 0x8000), "vga.rom"), Outcome::next_failed)
        << c.what;
    EXPECT_EQ(f.out(), "board.bin have not enough space for adding ROM.\n\n") << c.what;
    EXPECT_TRUE(f.image() == before) << c.what;
  }
}

TEST(Btvga, WithoutAMarkerNothingHappens) {
  for (const std::optional<std::uint32_t> marker :
       {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0x1DFF0}}) {
    const tolvan::Bytes before = image_with_marker(marker);
    DisplayFixture f(before);
    EXPECT_EQ(add_btvga_rom(f.ctx(), rom_file(8, 0x1000), "vga.rom"), Outcome::next_failed);
    EXPECT_EQ(f.out(), "");
    EXPECT_TRUE(f.image() == before);
  }
}

TEST(Btvga, DisplayLineOnlyForARomAfterTheMarker) {
  const struct {
    const char* what;
    std::optional<std::uint32_t> marker;
    tolvan::Bytes rom;
    bool shown;
  } cases[] = {
      {"ROM after the marker", 0x1C000, {0x55, 0xAA, 0x08}, true},
      {"marker, no ROM signature", 0x1C000, {0xAA, 0x55, 0x08}, false},
      {"no marker", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    auto plan = testing::large_image();
    plan.btvga_marker = c.marker;
    plan.btvga_rom = c.rom;
    DisplayFixture f(testing::build_image(plan));
    print_btvga_line(f.ctx());
    EXPECT_EQ(f.out(), c.shown ? "\n ****** On Board VGA ROM In BootBlock ******\n" : "") << c.what;
  }
}

}  // namespace
}  // namespace tolvan::components
