// Image layout, chain walks, compaction and the checksum finish on arbitrary bytes: no read
// or write outside the image, no hang, and the finish always leaves the sums it promises.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "image/btvga_marker.h"
#include "image/chain.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"

namespace {

using tolvan::lzh::Bytes;
namespace image = tolvan::image;

void exercise(Bytes bytes) {
  (void)image::find_btvga_marker(bytes);
  (void)image::btvga_rom_present(bytes);
  const auto result = image::read_image_layout(bytes);
  const auto* layout = std::get_if<image::ImageLayout>(&result);
  if (!layout) return;

  (void)image::chain_members(bytes, layout->chain_start, image::walk_bound(*layout));
  const auto members = image::chain_members(bytes, layout->chain_start, bytes.size());
  for (const auto& m : members) (void)m.stored_name();
  if (!members.empty()) {
    (void)image::remove_member(bytes, members.front().offset, members.front().span,
                               layout->area_end);
  }

  image::finish_image(bytes, *layout);
  const bool imd_signature =
      layout->imd_check && bytes[layout->imd_area] == 'I' && bytes[layout->imd_area + 1] == 'M' &&
      bytes[layout->imd_area + 2] == 'D' && bytes[layout->imd_area + 3] == '$';
  if (!imd_signature && image::word_sum(bytes) != 0) __builtin_trap();
  if (layout->imd_check && !imd_signature && image::byte_sum(bytes) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as a whole image (mostly refused as too small), and spread over an image of
  // erased flash: the first half at its start (System BIOS and chain), the rest at its end
  // (BBSS record, checksum areas, boot-block marker). The first byte picks the image size.
  exercise(Bytes(data, data + size));
  if (size == 0) return 0;
  const std::size_t image_size = (data[0] & 1) ? 0x80000 : 0x40000;
  const std::size_t half = std::min<std::size_t>(size / 2, image_size / 2);
  const std::size_t tail = std::min<std::size_t>(size - half, image_size / 2);
  Bytes spread(image_size, 0xFF);
  std::copy(data, data + half, spread.begin());
  std::copy(data + size - tail, data + size, spread.end() - static_cast<std::ptrdiff_t>(tail));
  exercise(std::move(spread));
  return 0;
}
