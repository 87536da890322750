#include "image/btvga_marker.h"

#include <algorithm>
#include <string_view>

namespace tolvan::image {
namespace {

constexpr std::string_view kMarker = "BtBkVgaRom";
constexpr std::uint32_t kRecordSize = 16;

}  // namespace

std::uint32_t find_btvga_marker(ByteView image) {
  if (image.size() < kBtvgaSearchFromEnd) return kBtvgaAreaEnd;
  const ByteView base = image.subspan(image.size() - kBtvgaSearchFromEnd);
  for (std::uint32_t rel = 0; rel <= kBtvgaAreaEnd; rel += kRecordSize) {
    const ByteView record = base.subspan(rel, kMarker.size());
    if (std::equal(kMarker.begin(), kMarker.end(), record.begin(),
                   [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; })) {
      return rel + kRecordSize;
    }
  }
  return kBtvgaAreaEnd;
}

bool btvga_rom_present(ByteView image) {
  const std::uint32_t rel = find_btvga_marker(image);
  if (rel == kBtvgaAreaEnd) return false;
  const std::size_t at = image.size() - kBtvgaSearchFromEnd + rel;
  return get_u8(image, at) == 0x55 && get_u8(image, at + 1) == 0xAA;
}

}  // namespace tolvan::image
