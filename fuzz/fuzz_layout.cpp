// Image layout, chain walks, compaction and the checksum finish on small images built from
// the input: no read or write outside the image, no hang, the finish leaves the sums it
// promises, and a release or finish that leaves an image whose layout reads differently is
// one the write guard refuses.
//
// The input does not hold a whole image (1 MB inputs run a hundred times slower and mostly
// miss the record). It holds the few places a layout is read from; the rest of the image
// is erased flash (see synthetic_image.h). The custom mutator keeps the "*BBSS*" tag in its
// place, so that nearly every input gets past the record search.

#include <cstddef>
#include <cstdint>

#include "image/btvga_marker.h"
#include "image/chain.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "image/layout_hazards.h"
#include "inspect/check.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace image = tolvan::image;
namespace fuzz = tolvan::fuzz;

bool has_imd_signature(const Bytes& bytes, const image::ImageLayout& layout) {
  return layout.imd_check && bytes[layout.imd_area] == 'I' && bytes[layout.imd_area + 1] == 'M' &&
         bytes[layout.imd_area + 2] == 'D' && bytes[layout.imd_area + 3] == '$';
}

// The finish leaves the word sum 0 (and, with the IMD check, the byte sum) unless the IMD
// area carries its signature. An image whose layout no longer reads as `before` did (a
// hazardous layout: a write covered what it is read from) must be one the guard refuses.
void finish_and_check(const Bytes& before, Bytes& bytes, const image::ImageLayout& layout) {
  image::finish_image(bytes, layout);
  const bool signature = has_imd_signature(bytes, layout);
  if (!signature && image::word_sum(bytes) != 0) __builtin_trap();
  if (layout.imd_check && !signature && image::byte_sum(bytes) != 0) __builtin_trap();
  if (image::layout_reads_the_same(before, bytes)) return;
  if (tolvan::inspect::new_faults(tolvan::inspect::checked(before), tolvan::inspect::checked(bytes))
          .empty()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bytes bytes;
  static Bytes released;
  static Bytes original;
  fuzz::image_from_input(data, size, bytes);
  (void)image::find_btvga_marker(bytes);
  (void)image::btvga_rom_present(bytes);
  const auto layout = image::read_image_layout(bytes);
  if (!layout) return 0;

  (void)image::chain_members(bytes, layout->chain_start, image::walk_bound(*layout));
  const auto members = image::chain_members(bytes, layout->chain_start, bytes.size());
  for (const auto& m : members) (void)m.stored_name();
  original = bytes;

  // Release one member (chosen by the shape byte) and finish, as a release command does;
  // where there is nothing to release, finish the image as it is.
  if (!members.empty()) {
    released = bytes;
    const auto& gone = members[fuzz::shape_choice(data, size) % members.size()];
    const image::Compaction c =
        image::remove_member(released, gone.offset, gone.span, layout->area_end);
    if (c.done) {
      finish_and_check(original, released, *layout);
      return 0;
    }
    if (released != bytes) __builtin_trap();  // a compaction that is not done changes nothing
  }
  finish_and_check(original, bytes, *layout);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
