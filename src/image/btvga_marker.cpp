#include "image/btvga_marker.h"

#include <cstring>
#include <string_view>

namespace tolvan::image {
namespace {

constexpr std::string_view kMarker = "BtBkVgaRom";
constexpr std::uint32_t kRecordSize = 16;
static_assert(kBtvgaAreaEnd + kRecordSize <= kBtvgaSearchFromEnd);

}  // namespace

std::uint32_t find_btvga_marker(ByteView image) {
  if (image.size() < kBtvgaSearchFromEnd) return kBtvgaAreaEnd;
  // Every record from the search base up to the area end lies in the image (the base is
  // kBtvgaSearchFromEnd bytes before its end). The search hops from one byte that may start
  // the marker to the next (7,680 records of mostly erased flash in every image), and looks
  // at those that start a record.
  const std::uint8_t* base = image.data() + (image.size() - kBtvgaSearchFromEnd);
  const auto first = static_cast<unsigned char>(kMarker.front());
  std::uint32_t rel = 0;
  while (rel <= kBtvgaAreaEnd) {
    const void* hit = std::memchr(base + rel, first, kBtvgaAreaEnd + 1 - rel);
    if (hit == nullptr) break;
    const auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - base);
    if (at % kRecordSize == 0 && std::memcmp(base + at, kMarker.data(), kMarker.size()) == 0) {
      return at + kRecordSize;
    }
    rel = (at / kRecordSize + 1) * kRecordSize;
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
