// The HTML report on small images built from the input (see synthetic_image.h) and on the
// input itself: no crash, no read outside the image, and whatever the image holds the page
// stays plain text: printable ASCII and line ends only (every other byte is escaped), and
// never a script element.

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/image_html.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace fuzz = tolvan::fuzz;

void exercise(const Bytes& image) {
  const std::string page = tolvan::report::html_report_of(image, "fuzz<&>\x1B.bin");
  for (const char ch : page) {
    const auto b = static_cast<unsigned char>(ch);
    if (b != '\n' && (b < 0x20 || b >= 0x7F)) __builtin_trap();
  }
  if (page.find("<script") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bytes whole;
  whole.assign(data, data + std::min(size, fuzz::kMaxInput));
  exercise(whole);
  static Bytes image;
  fuzz::image_from_input(data, size, image);
  exercise(image);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
