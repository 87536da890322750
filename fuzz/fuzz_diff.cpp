// The comparison of two images (inspect::diff_images) and its text, JSON and HTML on small
// images built from the input (see synthetic_image.h): no fault, an image compared with
// itself shows every member unchanged and nothing else, the comparison of B with A mirrors
// that of A with B (what one adds the other removes, the rest alike), the JSON always
// dumps, and the HTML page stays plain text with no script element.
//
// Input: a 16-bit length n (little-endian), n bytes of A's image input, then B's image input.
// Without bytes for B, B is A. A's shape byte chooses the text's and the JSON's forms (bits
// 4 and 5, see synthetic_image.h). The extra work is done for some inputs, chosen by a hash
// of the input: the JSON for one in four, the mirror and the HTML page (each a comparison
// of its own) for one in eight each. A comparison passes over every byte of both images
// outside their members and decodes every member twice more than an inspection does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "inspect/diff_render.h"
#include "inspect/image_diff.h"
#include "report/diff_html.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace inspect = tolvan::inspect;
namespace fuzz = tolvan::fuzz;
using inspect::MemberChange;

constexpr std::size_t kLengthBytes = 2;

// Printable ASCII and line ends (a pass of the standard library's, which goes without
// coverage), and no script element.
void page_is_plain(const std::string& page) {
  const bool plain = std::all_of(page.begin(), page.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b == '\n' || (b >= 0x20 && b < 0x7F);
  });
  if (!plain || page.find("<script") != std::string::npos) __builtin_trap();
}

// The comparison of B with A says what the comparison of A with B says, the other way round.
void mirrors(const inspect::ImageDiff& ab, const inspect::ImageDiff& ba) {
  if (ab.count(MemberChange::added) != ba.count(MemberChange::removed) ||
      ab.count(MemberChange::removed) != ba.count(MemberChange::added)) {
    __builtin_trap();
  }
  for (const MemberChange c : {MemberChange::changed, MemberChange::moved, MemberChange::re_encoded,
                               MemberChange::unchanged}) {
    if (ab.count(c) != ba.count(c)) __builtin_trap();
  }
  if (ab.outside_bytes != ba.outside_bytes || ab.same_content() != ba.same_content() ||
      ab.layout.size() != ba.layout.size()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t rest = size - std::min(size, kLengthBytes);
  const std::size_t n =
      size >= kLengthBytes ? std::min<std::size_t>(tolvan::get_u16({data, size}, 0), rest) : 0;
  const std::uint8_t* a_input = data + std::min(size, kLengthBytes);
  static Bytes a;
  static Bytes b;
  fuzz::image_from_input(a_input, n, a);
  const bool self = rest == n;
  if (!self) fuzz::image_from_input(a_input + n, rest - n, b);
  const Bytes& other = self ? a : b;

  const inspect::ImageDiff diff = inspect::diff_images(a, other);
  const unsigned choice = fuzz::shape_choice(a_input, n);
  const std::uint32_t hash = fuzz::input_hash(data, size);
  (void)inspect::diff_text(diff, "a.bin", "b\x1B.bin", (choice & 1) != 0);
  if (fuzz::sampled(hash, 2, 0)) {
    (void)inspect::dump_json(inspect::diff_json(diff, "a.bin", "b\x1B.bin", (choice & 2) != 0));
  }
  if (self) {
    if (!diff.same_content() || diff.outside_bytes != 0) __builtin_trap();
    if (diff.count(MemberChange::unchanged) != diff.members.size()) __builtin_trap();
  } else if (fuzz::sampled(hash, 3, 1)) {
    mirrors(diff, inspect::diff_images(other, a));
  }
  if (fuzz::sampled(hash, 3, 2)) {
    page_is_plain(tolvan::report::html_diff_of(a, "a<&>.bin", other, "b.bin"));
  }
  return 0;
}

// libFuzzer's mutation, with the BBSS tag of both image inputs put back in place.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  size = fuzz::mutate_keeping_record(data, size, max_size, seed, kLengthBytes);
  if (size < kLengthBytes) return size;
  const std::size_t n = tolvan::get_u16({data, size}, 0);
  const std::size_t b_at = kLengthBytes + n;
  const std::size_t tag_at = b_at + fuzz::kRecordWindow + fuzz::kTagInWindow;
  if ((seed & 15) != 0 && tag_at + 6 <= size) std::memcpy(data + tag_at, fuzz::kTag, 6);
  return size;
}
