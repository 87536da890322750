// The facts, the check and their JSON and text on small images built from the input (see
// synthetic_image.h): no read outside the image, no hang, a check that agrees with itself
// (the guard never refuses an unchanged image), JSON that always dumps, and a check that
// expands less never finding more to guard against: for one input in four (bits 6 and 7 of
// the shape byte clear) the facts are gathered again within a decode budget of 0, 2, 4 or
// 6 KB (bits 4 and 5), which leaves members unexpanded, and that is no damage.
//
// The input is also tried whole, as the image itself: under 128 KB, its layout is refused.

#include <cstddef>
#include <cstdint>

#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/report_json.h"
#include "inspect/report_text.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace inspect = tolvan::inspect;
namespace fuzz = tolvan::fuzz;

// The facts within `budget` and their check as the guard keeps it; with `render`, their
// JSON and text too.
inspect::CheckedImage exercise(const Bytes& bytes, std::uint64_t budget, bool render) {
  const inspect::ImageReport report = inspect::inspect_image(bytes, budget);
  inspect::CheckedImage c;
  c.faults = inspect::check_report(report, bytes);
  if (!report.layout_error) c.layout = report.layout;
  if (render) {
    (void)inspect::dump_json(inspect::list_json(report, "image"));
    (void)inspect::dump_json(inspect::check_json(c.faults, "image"));
    (void)inspect::list_text(report, "image");
  }
  if (!inspect::new_faults(c, c).empty()) __builtin_trap();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bytes whole;
  whole.assign(data, data + std::min(size, fuzz::kMaxInput));
  (void)exercise(whole, inspect::kMaxInspectionDecode, true);

  // The renderings once an input: of the facts within the small budget where there is one
  // (they then name members not expanded).
  static Bytes image;
  fuzz::image_from_input(data, size, image);
  const unsigned choice = fuzz::shape_choice(data, size);
  const inspect::CheckedImage full = exercise(image, inspect::kMaxInspectionDecode, choice >= 4);
  if (choice < 4) {
    const inspect::CheckedImage within = exercise(image, std::uint64_t{choice} << 11, true);
    if (!inspect::new_faults(full, within).empty()) __builtin_trap();
  }
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
