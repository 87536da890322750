// The facts, the check and their JSON and text on small images built from the input (see
// synthetic_image.h): no read outside the image, no hang, a check that agrees with itself
// (the guard never refuses an unchanged image), JSON that always dumps, and a check that
// expands less never finding more to guard against: for one input in four the facts are
// gathered again within a decode budget of 0, 2, 4 or 6 KB (bits 4 and 5 of the shape
// byte), which leaves members unexpanded, and that is no damage.
//
// The JSON and text are rendered for one input in four (of the small budget's facts where
// there are two: they name members not expanded): their many small allocations cost
// several times the inspection. Which inputs do either is chosen by a hash of the input.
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
  const std::uint32_t hash = fuzz::input_hash(data, size);
  const bool within_small_budget = fuzz::sampled(hash, 2, 0);
  const bool render = fuzz::sampled(hash, 2, 1);
  static Bytes whole;
  whole.assign(data, data + std::min(size, fuzz::kMaxInput));
  (void)exercise(whole, inspect::kMaxInspectionDecode, render);

  static Bytes image;
  fuzz::image_from_input(data, size, image);
  const inspect::CheckedImage full =
      exercise(image, inspect::kMaxInspectionDecode, render && !within_small_budget);
  if (within_small_budget) {
    const std::uint64_t budget = std::uint64_t{fuzz::shape_choice(data, size) & 3} << 11;
    const inspect::CheckedImage within = exercise(image, budget, render);
    if (!inspect::new_faults(full, within).empty()) __builtin_trap();
  }
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
