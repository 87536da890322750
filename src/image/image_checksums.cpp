#include "image/image_checksums.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

namespace tolvan::image {
namespace {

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

// The sums of the bytes at even and at odd offsets (totals may wrap: 2^64 is a multiple
// of the moduli the callers take). Both image sums come from these, and they run over whole
// images several times a run, so eight bytes are taken at a time: a 64-bit load holds four
// even and four odd bytes, each added into a 16-bit lane of its own; 256 loads stay below
// the lane limit (256 x 255 < 65536) before the lanes are added up.
struct PairSums {
  std::uint64_t even = 0;
  std::uint64_t odd = 0;
};

std::uint64_t add_lanes(std::uint64_t v) {
  return (v & 0xFFFF) + ((v >> 16) & 0xFFFF) + ((v >> 32) & 0xFFFF) + (v >> 48);
}

PairSums pair_sums(ByteView bytes) {
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr std::size_t kLoadsPerLane = 256;
  const std::uint8_t* const p = bytes.data();
  PairSums s;
  std::size_t i = 0;
  while (bytes.size() - i >= 8) {
    const std::size_t loads = std::min((bytes.size() - i) / 8, kLoadsPerLane);
    std::uint64_t low = 0;   // the bytes at offsets 0, 2, 4, 6 of each load (in memory order
    std::uint64_t high = 0;  // on a little-endian machine), and at 1, 3, 5, 7
    for (std::size_t k = 0; k < loads; ++k, i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, sizeof x);
      low += x & kLowBytes;
      high += (x >> 8) & kLowBytes;
    }
    if constexpr (std::endian::native == std::endian::big) std::swap(low, high);
    s.even += add_lanes(low);
    s.odd += add_lanes(high);
  }
  for (; i < bytes.size(); ++i) (i % 2 == 0 ? s.even : s.odd) += p[i];
  return s;
}

}  // namespace

std::uint16_t word_sum(ByteView bytes) {
  const PairSums s = pair_sums(bytes.first(bytes.size() & ~std::size_t{1}));
  return static_cast<std::uint16_t>(s.even + (s.odd << 8));
}

std::uint8_t byte_sum(ByteView bytes) {
  const PairSums s = pair_sums(bytes);
  return static_cast<std::uint8_t>(s.even + s.odd);
}

bool has_imd_signature(ByteView image, const ImageLayout& layout) {
  return layout.imd_check && has_imd_signature(slice(image, layout.imd_area, kImdAreaSize));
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
