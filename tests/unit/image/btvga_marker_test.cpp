/*
 * Checks the search for a marker record near the end of a ROM image, and the test for a ROM
 * signature behind it. The helper builds an image from the marker offset and ROM bytes a case asks
 * for, and some cases then patch more text in. Offsets count from 0x20000 bytes before the image
 * end, hence the end() - 0x20000 arithmetic. A hit gives the position 16 bytes past the record's
 * start, and a miss gives 0x1E000.
 */
#include "image/btvga_marker.h"

#include <gtest/gtest.h>

#include "support/image_builder.h"

namespace tolvan::image {
namespace {

using testing::build_image;
using testing::Bytes;
using testing::ImagePlan;
using testing::large_image;

Bytes image_with_marker(std::optional<std::uint32_t> marker, Bytes rom = {}) {
  ImagePlan plan = large_image();
  plan.btvga_marker = marker;
  plan.btvga_rom = std::move(rom);
  return build_image(plan);
}

TEST(BtvgaMarker, FindsTheFirstMarkerRecord) {
  const struct {
    std::optional<std::uint32_t> marker;
    std::uint32_t result;
  } cases[] = {{0x1C000, 0x1C010}, {std::nullopt, 0x1E000}, {0x1DFF0, 0x1E000}, {0x1E000, 0x1E010},
               {0x0, 0x10},        {0x10000, 0x10010}};
  for (const auto& c : cases) {
    EXPECT_EQ(find_btvga_marker(image_with_marker(c.marker)), c.result)
        << std::hex << c.marker.value_or(0);
  }

  Bytes two = image_with_marker(0x1C000);
  const std::string marker = "BtBkVgaRom";
  std::copy(marker.begin(), marker.end(), two.end() - 0x20000 + 0x1D000);
  EXPECT_EQ(find_btvga_marker(two), 0x1C010u);

  Bytes lower = image_with_marker(std::nullopt);
  const std::string text = "btbkvgarom";
  std::copy(text.begin(), text.end(), lower.end() - 0x20000 + 0x1C000);
  EXPECT_EQ(find_btvga_marker(lower), 0x1E000u);

  Bytes unaligned = image_with_marker(std::nullopt);  // records are 16 bytes apart
  std::copy(marker.begin(), marker.end(), unaligned.end() - 0x20000 + 0x1C008);
  EXPECT_EQ(find_btvga_marker(unaligned), 0x1E000u);

  // Records and bytes between them that start as the marker does, before the marker.
  Bytes crowded = image_with_marker(0x1C000);
  std::fill(crowded.end() - 0x20000 + 0x1B000, crowded.end() - 0x20000 + 0x1C000, 'B');
  // Nine of the ten marker characters, so a comparison that stops one byte short would wrongly
  // report 0x1B810.
  std::copy(marker.begin(), marker.end() - 1, crowded.end() - 0x20000 + 0x1B800);
  EXPECT_EQ(find_btvga_marker(crowded), 0x1C010u);
  Bytes last = image_with_marker(std::nullopt);  // the last record the search looks at
  std::copy(marker.begin(), marker.end(), last.end() - 0x20000 + 0x1E000);
  EXPECT_EQ(find_btvga_marker(last), 0x1E010u);

  // A buffer shorter than the 0x20000-byte window still gives the miss value.
  EXPECT_EQ(find_btvga_marker(Bytes(0x1000, 0)), 0x1E000u);
}

TEST(BtvgaMarker, RomPresentNeedsTheSignatureAfterTheMarker) {
  EXPECT_TRUE(btvga_rom_present(image_with_marker(0x1C000, {0x55, 0xAA, 0x08})));
  EXPECT_FALSE(btvga_rom_present(image_with_marker(0x1C000, {0xAA, 0x55})));
  EXPECT_FALSE(btvga_rom_present(image_with_marker(0x1C000)));
  EXPECT_FALSE(btvga_rom_present(image_with_marker(std::nullopt)));
  // A record at 0x1DFF0 gives 0x1E000, the same value as a miss, so the ROM counts as absent even
  // with its signature supplied.
  EXPECT_FALSE(btvga_rom_present(image_with_marker(0x1DFF0, {0x55, 0xAA})));
}

}  // namespace
}  // namespace tolvan::image
