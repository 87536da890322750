#include "image/image_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "image/component_types.h"
#include "lzh/member_header.h"

namespace tolvan::image {
namespace {

constexpr std::string_view kBbssTag = "*BBSS*";
constexpr std::uint32_t kLastTagPosition = 0xFFF9;  // the tag lies wholly inside its block
constexpr std::uint32_t kFirstMethodPosition = 2;   // "-lh" search, per 64 KB block
constexpr std::uint32_t kLastMethodPosition = 0xFFFC;
constexpr std::uint32_t kMinSystemBiosSpace = 0x10000;

bool bytes_equal(ByteView image, std::uint64_t at, std::string_view text) {
  if (at > image.size() || image.size() - at < text.size()) return false;
  return std::equal(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

char fold(std::uint8_t b) {
  return static_cast<char>((b >= 'A' && b <= 'Z') ? b - 'A' + 'a' : b);
}

// The positions from..last (inclusive) at which `first` occurs, in rising order, found with
// memchr; `test` decides at each whether the search ends there.
template <typename Test>
std::optional<std::uint64_t> scan_for(ByteView image, std::uint64_t from, std::uint64_t last,
                                      std::uint8_t first, Test test) {
  const std::uint8_t* const base = image.data();
  std::uint64_t at = from;
  while (at <= last) {
    const void* hit = std::memchr(base + at, first, last - at + 1);
    if (hit == nullptr) return std::nullopt;
    at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
    if (test(at)) return at;
    ++at;
  }
  return std::nullopt;
}

// First "-lh" in any letter case at the positions 2 .. 0xFFFC of the 64 KB blocks, as the
// member's start (hit - 2).
std::optional<std::uint32_t> find_first_member(ByteView image) {
  if (image.size() < 3) return std::nullopt;
  for (std::uint64_t block = 0; block < image.size(); block += kBlockSize) {
    const std::uint64_t last =
        std::min<std::uint64_t>(block + kLastMethodPosition, image.size() - 3);
    const auto hit = scan_for(
        image, block + kFirstMethodPosition, last, '-',
        [&](std::uint64_t at) { return fold(image[at + 1]) == 'l' && fold(image[at + 2]) == 'h'; });
    if (hit) return static_cast<std::uint32_t>(*hit - 2);
  }
  return std::nullopt;
}

// max(span + 1, 0x10000) for the System BIOS member at `at`, cut at the image end: a member
// claiming more than the image holds cannot move the chain start past it (or wrap it).
std::uint32_t system_bios_space(ByteView image, std::uint32_t at) {
  const std::uint64_t span = lzh::member_span(slice(image, at, lzh::kHeaderWindow));
  const std::uint64_t space = std::max<std::uint64_t>(span + 1, kMinSystemBiosSpace);
  const std::uint64_t room = image.size() - at;
  return static_cast<std::uint32_t>(std::min(space, room));
}

bool inside(ByteView image, std::uint64_t at, std::uint64_t size) {
  return at <= image.size() && image.size() - at >= size;
}

// Large layout: the low nibble of D numbers the 64 KB bank (15 = the last one), its high
// nibble the 4 KB page in the BBSS block, moved on by the word at offset 0x0A of that page.
std::int64_t large_checksum_page(ByteView image, const BbssRecord& r, std::uint16_t d_word) {
  const std::uint32_t d = d_word & 0xF000u;
  const std::uint16_t w = get_u16(image, checksum_page_word_offset(image, r));
  const std::uint32_t x = (static_cast<std::uint16_t>(d + w) & 0xF000u) | (d_word & 0xFu);
  return static_cast<std::int64_t>(image.size()) - kBlockSize -
         std::int64_t{15 - static_cast<std::int64_t>(x & 0xF)} * kBlockSize + (x & 0xF000u);
}

}  // namespace

std::optional<BbssRecord> find_bbss_record(ByteView image, std::uint32_t start,
                                           unsigned block_count) {
  for (unsigned n = 0; n < block_count; ++n) {
    const std::uint64_t block = std::uint64_t{start} + std::uint64_t{n} * kBlockSize;
    if (block + kBbssTag.size() > image.size()) break;
    const std::uint64_t last =
        std::min<std::uint64_t>(block + kLastTagPosition, image.size() - kBbssTag.size());
    const auto hit = scan_for(image, block, last, '*',
                              [&](std::uint64_t at) { return bytes_equal(image, at, kBbssTag); });
    if (hit) {
      return BbssRecord{static_cast<std::uint32_t>(block),
                        static_cast<std::uint16_t>(*hit - block)};
    }
  }
  return std::nullopt;
}

std::uint32_t microcode_area_offset(bool large_image, std::uint32_t bbss_block_start,
                                    std::uint16_t word) {
  if (large_image) return (word & 0xFu) * kBlockSize + (word & 0xFFF0u);
  return bbss_block_start + word;
}

std::uint64_t checksum_page_word_offset(ByteView image, const BbssRecord& record) {
  const std::uint16_t d_word = get_u16(image, std::uint64_t{record.offset()} + bbss::kPageLocator);
  return std::uint64_t{record.block_start} + (d_word & 0xF000u) + 0x0A;
}

std::uint32_t walk_bound(const ImageLayout& layout) {
  return layout.area_end >= 64 ? layout.area_end - 64 : 0;
}

Result<ImageLayout> read_image_layout(ByteView image) {
  if (image.size() < kMinImageSize) return Error{"image is smaller than 128 KB"};
  if (image.size() > 0xFFFFFFFFu) return Error{"image is larger than 4 GB"};
  if (image.size() % 2 != 0) return Error{"image size is odd"};

  ImageLayout l;
  l.image_size = static_cast<std::uint32_t>(image.size());
  l.large_image = l.image_size / kBlockSize > 4;
  l.logo_flags = get_u8(image, l.image_size - kLogoFlagsFromEnd);

  const auto found = find_bbss_record(image, l.image_size - kMinImageSize, 2);
  if (!found) return Error{"no \"*BBSS*\" record in the last 128 KB"};
  if (found->position < bbss::kFirstPosition || found->position > bbss::kLastPosition) {
    return Error{"the \"*BBSS*\" record reaches outside its 64 KB block"};
  }
  l.bbss = *found;
  const std::uint32_t tag = l.bbss.offset();
  const std::uint32_t blk = l.bbss.block_start;
  auto word = [&](int field) { return get_u16(image, tag + static_cast<std::uint32_t>(field)); };

  l.imd_check = (get_u8(image, tag - bbss::kFirstPosition) & bbss::kImdCheckBit) != 0;
  const std::uint16_t c = word(bbss::kChecksumPage);
  const std::uint16_t b = word(bbss::kImdArea);
  l.large_layout = l.large_image && (c & 0xFu) != 0;
  l.area_end = blk + (word(bbss::kAreaEnd) & 0xF000u);
  l.microcode_area = microcode_area_offset(l.large_image, blk, word(bbss::kMicrocodeArea));

  std::int64_t page = blk + (c & 0xF000u);
  std::uint64_t imd = blk + (b & 0xF000u);
  if (l.large_layout) {
    page = large_checksum_page(image, l.bbss, word(bbss::kPageLocator));
    imd = (b & 0xFu) * std::uint64_t{kBlockSize} + (b & 0xFFF0u);
  }
  if (page < 0 || !inside(image, static_cast<std::uint64_t>(page), kChecksumPageSize)) {
    return Error{"the checksum page lies outside the image"};
  }
  if (l.imd_check && !inside(image, imd, kImdAreaSize)) {
    return Error{"the IMD area lies outside the image"};
  }
  l.checksum_page = static_cast<std::uint32_t>(page);
  l.imd_area = static_cast<std::uint32_t>(imd);  // below 0x100000 or inside the image

  if (l.large_image) {
    const auto first = find_first_member(image);
    if (!first) return Error{"no \"-lh\" member in the image"};
    l.first_member = *first;
    l.system_bios = *first;
    l.system_bios_space = system_bios_space(image, *first);
    l.chain_start = l.first_member + l.system_bios_space;
  } else if (get_u16(image, 17) == kSystemBiosSegment) {
    l.system_bios_space = system_bios_space(image, 0);
    l.chain_start = l.system_bios_space;
  } else {
    // No System BIOS member at the start: the chain fills the image up to the System BIOS
    // member in the last 128 KB.
    l.chain_start = 0;
    l.area_end = l.image_size - kMinImageSize;
    l.system_bios = l.image_size - kMinImageSize;
    l.system_bios_space = system_bios_space(image, l.system_bios);
  }
  return l;
}

}  // namespace tolvan::image
