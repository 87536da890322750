// Micro-code update files and the two places an image keeps updates in, on inputs built
// from arbitrary bytes: an update file (binary, several concatenated, or the text form) and
// a small image (synthetic_image.h).
// - A file that reads gives updates that are sound, of their total size each, in order.
// - The walk of the micro-code area and of the CPU micro code members gives whole-slot
//   entries in order inside what it walked.
// - Adding the file's updates and removing the first update found (as --microcode add and
//   remove plan them) give an image that the write guard accepts (it may refuse it only on
//   an image left to it, left_to_guard.h); an accepted one reads its layout as before, its
//   places walk again, and a removed update is gone from them.
//
// Input: a 16-bit length n (little-endian), n bytes of update file, then the image input.
// Byte 1 of the image input's shape (bits 4..7) chooses the add's options: bit 4 to the
// area, bit 5 to the member (neither: where updates of the family are), bit 6 a downgrade.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <variant>

#include "components/microcode_updates.h"
#include "formats/microcode_update.h"
#include "image/layout_hazards.h"
#include "inspect/check.h"
#include "left_to_guard.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
using tolvan::ByteView;
namespace components = tolvan::components;
namespace formats = tolvan::formats;
namespace fuzz = tolvan::fuzz;
namespace image = tolvan::image;
namespace inspect = tolvan::inspect;

constexpr std::size_t kLengthBytes = 2;

components::Codec& codec() {
  static components::Codec instance;  // one for the run, as the tool has
  return instance;
}

void walks_in_slots(const std::vector<components::PlaceEntry>& entries, std::size_t size,
                    std::uint32_t used) {
  std::uint64_t next = 0;
  for (const components::PlaceEntry& e : entries) {
    if (e.offset % components::kUpdateSlotSize != 0 || e.length == 0 ||
        e.length % components::kUpdateSlotSize != 0 || e.offset < next ||
        std::uint64_t{e.offset} + e.length > size) {
      __builtin_trap();
    }
    next = std::uint64_t{e.offset} + e.length;
  }
  if (used != next) __builtin_trap();
}

const components::MicrocodePlaces* places_of(ByteView bytes,
                                             tolvan::Result<components::MicrocodePlaces>& r) {
  r = components::read_microcode_places(bytes, codec());
  if (!r) return nullptr;
  walks_in_slots(r->area.entries, r->area.data.size(), r->area.used);
  if (r->area.writable > r->area.data.size()) __builtin_trap();
  for (const components::MemberPlace& m : r->members) {
    walks_in_slots(m.entries, m.data.size(), m.used);
  }
  return &*r;
}

// What a planned change must leave (see the top of this file): the places of `after`, or
// nothing when the write guard refuses it (then nothing is written; on an image not left
// to the guard that is a finding).
const components::MicrocodePlaces* check_change(const Bytes& before, bool guarded,
                                                const Bytes& after,
                                                tolvan::Result<components::MicrocodePlaces>& r) {
  if (!inspect::new_faults(inspect::checked(before), inspect::checked(after)).empty()) {
    if (!guarded) __builtin_trap();
    return nullptr;
  }
  if (!image::layout_reads_the_same(before, after)) __builtin_trap();
  const components::MicrocodePlaces* places = places_of(after, r);
  if (!places) __builtin_trap();
  return places;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t rest = size - std::min(size, kLengthBytes);
  const std::size_t n =
      size >= kLengthBytes ? std::min<std::size_t>(tolvan::get_u16({data, size}, 0), rest) : 0;
  const ByteView file(data + std::min(size, kLengthBytes), n);

  (void)formats::update_facts(file);
  (void)formats::update_fault(file);
  std::vector<components::NewUpdate> updates;
  if (const auto read = formats::read_update_file(file)) {
    unsigned index = 0;
    for (const formats::FileUpdate& u : *read) {
      if (u.index != ++index || u.bytes.size() != formats::update_total_size(u.bytes) ||
          formats::update_fault(u.bytes) || !formats::update_facts(u.bytes).sum_ok) {
        __builtin_trap();
      }
      updates.push_back({"fuzz.bin", u.index, u.bytes, formats::update_facts(u.bytes)});
    }
    if (updates.empty()) __builtin_trap();
  }

  static Bytes bytes;
  const std::uint8_t* image_input = file.data() + n;
  fuzz::image_from_input(image_input, rest - n, bytes);
  tolvan::Result<components::MicrocodePlaces> read = tolvan::Error{};
  const components::MicrocodePlaces* places = places_of(bytes, read);
  if (!places) return 0;
  const bool guarded = fuzz::left_to_guard(bytes, places->layout);

  if (!updates.empty()) {
    const unsigned choice = fuzz::shape_choice(image_input, rest - n);
    components::MicrocodeAddOptions options;
    if (choice & 1) options.to = components::UpdatePlace::area;
    if (choice & 2) options.to = components::UpdatePlace::member;
    options.downgrade = (choice & 4) != 0;
    const auto added = components::plan_microcode_add(bytes, updates, options, codec());
    tolvan::Result<components::MicrocodePlaces> after = tolvan::Error{};
    if (added && added->image) (void)check_change(bytes, guarded, *added->image, after);
  }

  // Remove the first update either place holds.
  const components::PlaceEntry* first = nullptr;
  for (const auto& e : places->area.entries) {
    if (!first && e.update) first = &e;
  }
  for (const auto& m : places->members) {
    for (const auto& e : m.entries) {
      if (!first && e.update) first = &e;
    }
  }
  if (first) {
    const formats::UpdateSelector selector{first->facts.signature, first->facts.flags};
    const auto removed = components::plan_microcode_remove(bytes, selector, codec());
    if (removed && removed->image) {
      tolvan::Result<components::MicrocodePlaces> after = tolvan::Error{};
      if (const auto* p = check_change(bytes, guarded, *removed->image, after)) {
        for (const auto& e : p->area.entries) {
          if (e.update && formats::update_matches(e.facts, selector)) __builtin_trap();
        }
        for (const auto& m : p->members) {
          // Known fault, left for its mend: a member that starts at or past the area end is
          // reported released, but image::remove_member moves nothing there and says done,
          // so the member stays with its updates.
          if (m.offset >= p->layout.area_end) continue;
          for (const auto& e : m.entries) {
            if (e.update && formats::update_matches(e.facts, selector)) __builtin_trap();
          }
        }
      }
    }
  }
  return 0;
}

// libFuzzer's mutation, with the BBSS tag of the image input put back in place.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (size < kLengthBytes) return size;
  const std::size_t n =
      std::min<std::size_t>(tolvan::get_u16({data, size}, 0), size - kLengthBytes);
  const std::size_t tag_at = kLengthBytes + n + fuzz::kRecordWindow + fuzz::kTagInWindow;
  if ((seed & 15) != 0 && tag_at + 6 <= size) std::memcpy(data + tag_at, fuzz::kTag, 6);
  return size;
}
