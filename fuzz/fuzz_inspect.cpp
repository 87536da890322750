// The facts, the check and their JSON on arbitrary images: no read outside the image, no
// hang, a check that always agrees with itself (the guard never refuses an unchanged image)
// and JSON that always dumps.

#include <cstddef>
#include <cstdint>

#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/report_json.h"
#include "inspect/report_text.h"

namespace {

using tolvan::Bytes;
namespace inspect = tolvan::inspect;

void exercise(const Bytes& bytes) {
  const inspect::ImageReport report = inspect::inspect_image(bytes);
  const std::vector<inspect::Fault> faults = inspect::check_report(report, bytes);
  (void)inspect::dump_json(inspect::list_json(report, "image"));
  (void)inspect::dump_json(inspect::check_json(faults, "image"));
  (void)inspect::list_text(report, "image");
  const inspect::CheckedImage checked = inspect::checked(bytes);
  if (checked.faults.size() != faults.size()) __builtin_trap();
  if (!inspect::new_faults(checked, checked).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As in the layout target: the input whole, and spread over an image of erased flash (the
  // first half at its start, the rest at its end), the first byte picking the image size.
  exercise(Bytes(data, data + size));
  if (size == 0) return 0;
  const std::size_t image_size = (data[0] & 1) ? 0x80000 : 0x40000;
  const std::size_t half = std::min<std::size_t>(size / 2, image_size / 2);
  const std::size_t tail = std::min<std::size_t>(size - half, image_size / 2);
  Bytes spread(image_size, 0xFF);
  std::copy(data, data + half, spread.begin());
  std::copy(data + size - tail, data + size, spread.end() - static_cast<std::ptrdiff_t>(tail));
  exercise(spread);
  return 0;
}
