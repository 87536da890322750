// BMP to logo and logo to BMP on arbitrary bytes. The first input byte is the logo flags
// byte (its unused bit 1 chooses the mode); the rest is the BMP. Every logo the conversion
// makes must convert back; the raw input is also tried as a logo.

#include <cstddef>
#include <cstdint>

#include "formats/logo_bitmap.h"

using namespace tolvan::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const LogoMode mode = flags & 0x02 ? LogoMode::logo : LogoMode::epa;
  const tolvan::ByteView bmp(data + 1, size - 1);

  const LogoConversion logo = convert_bmp_to_logo(bmp, mode, flags);
  if (logo.result == 0) {
    if (!logo.logo.empty()) __builtin_trap();
  } else {
    if (!logo.error.empty()) __builtin_trap();
    const BmpConversion back = convert_logo_to_bmp(logo.logo);
    if (!back.error.empty()) __builtin_trap();
    if ((back.bmp[28] == 8) != (logo.result == kLogo256Colours)) __builtin_trap();
  }

  const BmpConversion raw = convert_logo_to_bmp(bmp);
  if (raw.error.empty() == raw.bmp.empty()) __builtin_trap();
  if (raw.bmp.size() > bmp.size() + 1024 + 54) __builtin_trap();
  return 0;
}
