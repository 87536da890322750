#include "image/image_checksums.h"

#include <algorithm>
#include <string_view>

namespace tolvan::image {
namespace {

using lzh::get_u16;
using lzh::put_u16;
using lzh::slice;

constexpr std::string_view kImdSignature = "IMD$";
constexpr std::uint32_t kAreaSumAt = 0xFFE;  // in the checksum page; companion at 0xFFF

bool has_imd_signature(ByteView area) {
  if (area.size() < kImdSignature.size()) return false;
  return std::equal(kImdSignature.begin(), kImdSignature.end(), area.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Area sum byte and companion byte at the end of the checksum page. The companion moves by
// as much as the sum byte, so the difference between the two stays as it was.
void finish_area_sum(std::span<std::uint8_t> image, const ImageLayout& layout) {
  const std::uint64_t sum_at = std::uint64_t{layout.checksum_page} + kAreaSumAt;
  if (sum_at + 1 >= image.size()) return;
  const std::uint64_t from = std::min<std::uint64_t>(layout.first_member, sum_at);
  const std::uint8_t s = byte_sum(image.subspan(from, sum_at - from));
  const std::uint8_t x = image[sum_at];
  const std::uint8_t y = image[sum_at + 1];
  image[sum_at] = s;
  image[sum_at + 1] = static_cast<std::uint8_t>(s - x + y);
}

// IMD area: 0xFF, the image sum word first, then k entries FF FF FF FF -> 00 00 FE FF. Each
// entry leaves the word sum as it is (+1 - 1) and adds 1 to the byte sum, so k = -U makes
// the byte sum 0. At most 255 entries: they end 1022 bytes into the 1 KB area.
void finish_imd_area(std::span<std::uint8_t> image, std::uint32_t imd_area) {
  const std::size_t start = std::min<std::size_t>(imd_area, image.size());
  const auto area = image.subspan(start, std::min<std::size_t>(kImdAreaSize, image.size() - start));
  std::fill(area.begin(), area.end(), 0xFF);
  put_u16(area, 0, static_cast<std::uint16_t>(get_u16(area, 0) - word_sum(image)));
  const unsigned k = static_cast<std::uint8_t>(-byte_sum(image));
  for (unsigned j = 0; j < k; ++j) {
    const std::size_t entry = 2 + 4 * std::size_t{j};
    put_u16(area, entry, static_cast<std::uint16_t>(get_u16(area, entry) + 1));
    put_u16(area, entry + 2, static_cast<std::uint16_t>(get_u16(area, entry + 2) - 1));
  }
}

}  // namespace

std::uint16_t word_sum(ByteView bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += get_u16(bytes, i);
  return static_cast<std::uint16_t>(sum);
}

std::uint8_t byte_sum(ByteView bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

void finish_image(std::span<std::uint8_t> image, const ImageLayout& layout) {
  finish_area_sum(image, layout);
  if (layout.imd_check) {
    if (has_imd_signature(slice(image, layout.imd_area, kImdAreaSize))) return;
    finish_imd_area(image, layout.imd_area);
    return;
  }
  if (image.size() < kImageSumFromEnd) return;
  const std::size_t at = image.size() - kImageSumFromEnd;
  put_u16(image, at, static_cast<std::uint16_t>(get_u16(image, at) - word_sum(image)));
}

}  // namespace tolvan::image
