// The HTML report on arbitrary bytes: no crash, no read outside the image, and whatever the
// image holds the page stays plain text: printable ASCII and line ends only (every other
// byte is escaped), and never a script element.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "report/image_html.h"

namespace {

using tolvan::Bytes;

void exercise(const Bytes& image) {
  const std::string page = tolvan::report::html_report_of(image, "fuzz<&>\x1B.bin");
  for (const char ch : page) {
    const auto b = static_cast<unsigned char>(ch);
    if (b != '\n' && (b < 0x20 || b >= 0x7F)) __builtin_trap();
  }
  if (page.find("<script") != std::string::npos) __builtin_trap();
}

// A normal image of 256 KB that the layout accepts: a System BIOS member (5000:0) at 0, the
// chain from 0x10000, the BBSS record at 0x3E100 (area end and checksum page 0x3C000, IMD
// area 0x3F000, micro-code area 0x3D000). The fuzz input becomes the chain.
Bytes framed(const std::uint8_t* data, std::size_t size) {
  Bytes image(0x40000, 0xFF);
  const std::uint8_t bios[] = {0x19, 0, '-', 'l', 'h', '0', '-', 0,    1,    0, 0,
                               0,    1, 0,   0,   0,   0,   0,   0x50, 0x20, 1, 0};
  std::memcpy(image.data(), bios, sizeof bios);
  std::memcpy(image.data() + 0x3E100, "*BBSS*", 6);
  tolvan::put_u16(image, 0x3E100 + 8, 0xC000);
  tolvan::put_u16(image, 0x3E100 + 12, 0xC000);
  tolvan::put_u16(image, 0x3E100 + 18, 0xF000);
  tolvan::put_u16(image, 0x3E100 + 33, 0xD000);
  std::memcpy(image.data() + 0x10000, data, std::min<std::size_t>(size, 0x3C000 - 0x10000));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise(Bytes(data, data + size));
  exercise(framed(data, size));
  return 0;
}
