// The HTML report on small images built from the input (see synthetic_image.h) and, for
// one input in four, on the input itself (a refused layout): no crash, no read outside the
// image, and whatever the image holds the page stays plain text: printable ASCII and line
// ends only (every other byte is escaped), and never a script element.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "report/image_html.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace fuzz = tolvan::fuzz;

// Printable ASCII and line ends. (A pass of the standard library's: that goes without
// coverage, and a traced compare per byte of the page was a tenth of the target's time.)
bool plain_text(const std::string& page) {
  return std::all_of(page.begin(), page.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b == '\n' || (b >= 0x20 && b < 0x7F);
  });
}

void exercise(const Bytes& image) {
  const std::string page = tolvan::report::html_report_of(image, "fuzz<&>\x1B.bin");
  if (!plain_text(page)) __builtin_trap();
  if (page.find("<script") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The page of a refused layout is much the same for every input: one in four.
  if (fuzz::sampled(fuzz::input_hash(data, size), 2)) {
    static Bytes whole;
    whole.assign(data, data + std::min(size, fuzz::kMaxInput));
    exercise(whole);
  }
  static Bytes image;
  fuzz::image_from_input(data, size, image);
  exercise(image);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
