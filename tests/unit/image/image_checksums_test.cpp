/*
 * Checks the byte and word sums, and the step that makes an image's checksums consistent again
 * after its members change. A typical case builds an image, reads its layout, runs finish_image
 * and then compares sums and changed offsets. The layout decides the route: without the IMD check
 * a word near the image end balances the sum, and with it a 0x400-byte area is rebuilt. Running
 * finish_image a second time must change nothing, so the result cannot depend on checksums left by
 * an earlier run.
 */
#include "image/image_checksums.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/image_builder.h"

namespace tolvan::image {
namespace {

using testing::build_image;
using testing::Bytes;
using testing::ImagePlan;
using testing::large_image;
using testing::layout_of;
using testing::normal_image;

ImagePlan with_members(ImagePlan plan) {
  plan.members = {{.segment = 0x4000, .name = "logo.bmp", .data = Bytes(0x1234, 0x5A)},
                  {.segment = 0x4086, .name = "pci.rom", .data = Bytes(0x777, 0x3C)}};
  return plan;
}

// The range stops just before checksum_page + 0xFFE, where the sum itself is stored. Including
// that byte would make the result depend on its own old value.
std::uint8_t area_sum(const Bytes& image, const ImageLayout& l) {
  return byte_sum(
      ByteView(image).subspan(l.first_member, l.checksum_page + 0xFFE - l.first_member));
}

// Offsets at which two images differ.
std::vector<std::size_t> changed(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

TEST(Sums, WordAndByteSums) {
  EXPECT_EQ(word_sum(Bytes{0x01, 0x02, 0x03, 0x04, 0x05}), 0x0604);  // odd last byte left out
  EXPECT_EQ(word_sum(Bytes{0xFF, 0xFF, 0x02, 0x00}), 0x0001);
  EXPECT_EQ(byte_sum(Bytes{0x80, 0x80, 0x05}), 0x05);
  EXPECT_EQ(word_sum(Bytes{}), 0);

  // The sums take eight bytes at a time: lengths around the load and lane limits (256 loads
  // of 8 bytes), starting at odd offsets too, against a byte-by-byte sum.
  Bytes noise(3 * 2048 + 19);
  std::uint32_t x = 7;
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 23);
  Bytes high(0x10000, 0xFF);  // every lane at its limit
  for (const Bytes* buffer : {&noise, &high}) {
    for (const std::size_t from : {0u, 1u, 3u}) {
      for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 2047u, 2048u, 2049u, 4096u, 6000u}) {
        if (from + length > buffer->size()) continue;
        const ByteView part = ByteView(*buffer).subspan(from, length);
        std::uint32_t words = 0, bytes = 0;
        for (std::size_t i = 0; i < length; ++i) {
          bytes += part[i];
          // Pairs are counted from the start of the part, not of the buffer, so an odd starting
          // offset changes which bytes form a word. The first condition drops an unpaired last
          // byte.
          if (i + 1 < length && i % 2 == 0) words += part[i] + 256u * part[i + 1];
        }
        EXPECT_EQ(word_sum(part), static_cast<std::uint16_t>(words)) << from << '+' << length;
        EXPECT_EQ(byte_sum(part), static_cast<std::uint8_t>(bytes)) << from << '+' << length;
      }
    }
  }
}

TEST(FinishImage, WithoutImdCheckSetsAreaSumAndImageSumWord) {
  for (const ImagePlan& plan : {with_members(normal_image()), with_members(large_image())}) {
    Bytes image = build_image(plan);
    image[0x100] = 0x37;  // before the first member of a large image: outside the area sum
    const ImageLayout l = layout_of(image);
    const Bytes before = image;
    finish_image(image, l);

    EXPECT_EQ(word_sum(image), 0);
    EXPECT_EQ(image[l.checksum_page + 0xFFE], area_sum(image, l));
    // Only four bytes may differ: the area sum, its companion byte, and the two bytes of the word
    // at image_size - 0x1FAC that brings the image's word sum to 0.
    for (std::size_t at : changed(before, image)) {
      EXPECT_TRUE(at == l.checksum_page + 0xFFE || at == l.checksum_page + 0xFFF ||
                  at == l.image_size - 0x1FAC || at == l.image_size - 0x1FAB)
          << std::hex << at;
    }
    const Bytes once = image;
    finish_image(image, l);
    EXPECT_EQ(image, once);
  }
}

TEST(FinishImage, WithImdCheckBuildsTheImdArea) {
  for (ImagePlan plan : {with_members(normal_image()), with_members(large_image())}) {
    plan.bbss_flags = 0x02;
    Bytes image = build_image(plan);
    const ImageLayout l = layout_of(image);
    ASSERT_TRUE(l.imd_check);
    std::fill_n(image.begin() + l.imd_area, 0x400, 0x00);  // old content is cleared
    finish_image(image, l);

    EXPECT_EQ(word_sum(image), 0);
    EXPECT_EQ(byte_sum(image), 0);
    EXPECT_EQ(image[l.checksum_page + 0xFFE], area_sum(image, l));
    const auto area = image.begin() + l.imd_area;
    // At an even offset this entry has the same word sum as four 0xFF bytes, 0xFFFE, but a byte
    // sum one higher: 0xFD against 0xFC modulo 256. Each entry in place of filler therefore raises
    // the byte sum by 1 and leaves the word sum alone, so at most 255 entries reach any byte sum
    // needed.
    const Bytes entry = {0x00, 0x00, 0xFE, 0xFF};
    std::size_t k = 0;
    while (std::equal(entry.begin(), entry.end(), area + 2 + 4 * static_cast<std::ptrdiff_t>(k)))
      ++k;
    EXPECT_LE(k, 255u);
    EXPECT_TRUE(std::all_of(area + 2 + 4 * static_cast<std::ptrdiff_t>(k), area + 0x400,
                            [](std::uint8_t b) { return b == 0xFF; }));

    const Bytes once = image;
    finish_image(image, l);
    EXPECT_EQ(image, once);
  }
}

TEST(FinishImage, ImdSignatureKeepsTheImageSum) {
  ImagePlan plan = with_members(normal_image());
  plan.bbss_flags = 0x02;
  plan.imd_signature = true;
  Bytes image = build_image(plan);
  const ImageLayout l = layout_of(image);
  const Bytes before = image;
  finish_image(image, l);
  // With the signature present, the IMD area is not rebuilt: a change anywhere but in the area sum
  // and its companion fails the test.
  for (std::size_t at : changed(before, image)) {
    EXPECT_TRUE(at == l.checksum_page + 0xFFE || at == l.checksum_page + 0xFFF) << std::hex << at;
  }
  EXPECT_EQ(image[l.checksum_page + 0xFFE], area_sum(image, l));
  const Bytes once = image;
  finish_image(image, l);
  EXPECT_EQ(image, once);
}

TEST(FinishImage, CompanionByteKeepsItsDifference) {
  Bytes image = build_image(normal_image());
  const ImageLayout l = layout_of(image);
  image[l.checksum_page + 0xFFE] = 0x20;
  image[l.checksum_page + 0xFFF] = 0x10;
  // Adjusts one byte inside the summed area so that the total becomes 0x25. The stored sum then
  // moves from 0x20 to 0x25, and the companion must move by the same 5, from 0x10 to 0x15.
  image[0x20000] = static_cast<std::uint8_t>(image[0x20000] + 0x25 - area_sum(image, l));
  ASSERT_EQ(area_sum(image, l), 0x25);
  finish_image(image, l);
  EXPECT_EQ(image[l.checksum_page + 0xFFE], 0x25);
  EXPECT_EQ(image[l.checksum_page + 0xFFF], 0x15);
}

TEST(FinishImage, NeverWritesOutsideTheImage) {
  // Layouts that read_image_layout would refuse, handed in directly.
  const Bytes built = build_image(normal_image());
  ImageLayout l = layout_of(built);
  // Several values sit close to the 32-bit limit, where adding an offset wraps: 0xFFFFFF00 + 0x400
  // becomes 0x300, which would pass a bounds check done after the addition.
  const struct {
    std::uint32_t page, imd, first;
    bool imd_check;
  } cases[] = {{0x3FFFF, 0x3F000, 0, false},
               {0xFFFFF000u, 0x3FE00, 0, true},
               {0x3C000, 0xFFFFFF00u, 0, true},
               {0x3C000, 0x3FF00, 0, true},
               {0x10000, 0x3F000, 0x30000, false}};
  for (const auto& c : cases) {
    Bytes image = built;
    l.checksum_page = c.page;
    l.imd_area = c.imd;
    l.first_member = c.first;
    l.imd_check = c.imd_check;
    finish_image(image, l);
    EXPECT_EQ(image.size(), built.size());
  }
  // A first member above the checksum page gives an empty area sum.
  Bytes image = built;
  // The loop leaves the last case's values in the layout, so it is read afresh before a single
  // field is changed.
  l = layout_of(built);
  l.first_member = l.checksum_page + 0x2000;
  finish_image(image, l);
  EXPECT_EQ(image[l.checksum_page + 0xFFE], 0);
}

}  // namespace
}  // namespace tolvan::image
