// The facts, the check and their JSON and text on small images built from the input (see
// synthetic_image.h): no read outside the image, no hang, a check that always agrees with
// itself (the guard never refuses an unchanged image), JSON that always dumps, and a check
// that expands less never finding more to guard against: a decode budget chosen by the
// input (bits 4..7 of the shape byte) leaves members unexpanded, which is no damage.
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

void exercise(const Bytes& bytes, std::uint64_t budget) {
  // The guard's view: every member expanded (the image builder bounds what they claim).
  const inspect::CheckedImage full = inspect::checked(bytes);
  if (!inspect::new_faults(full, full).empty()) __builtin_trap();

  const inspect::ImageReport report = inspect::inspect_image(bytes, budget);
  inspect::CheckedImage within;
  within.faults = inspect::check_report(report, bytes);
  if (!report.layout_error) within.layout = report.layout;
  (void)inspect::dump_json(inspect::list_json(report, "image"));
  (void)inspect::dump_json(inspect::check_json(within.faults, "image"));
  (void)inspect::list_text(report, "image");
  if (budget == inspect::kMaxInspectionDecode && within.faults.size() != full.faults.size()) {
    __builtin_trap();
  }
  if (!inspect::new_faults(full, within).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bytes whole;
  whole.assign(data, data + std::min(size, fuzz::kMaxInput));
  exercise(whole, inspect::kMaxInspectionDecode);

  static Bytes image;
  fuzz::image_from_input(data, size, image);
  // Budget 15: the whole budget; 0 .. 14: that many KB.
  const unsigned choice = fuzz::shape_choice(data, size);
  exercise(image, choice == 15 ? inspect::kMaxInspectionDecode : std::uint64_t{choice} << 10);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
