#pragma once
// The picture of a logo or EPA member: the BMP that an extract of the member writes (the
// member decoded, then the logo bitmap turned back into a BMP), with its size and colour
// depth, ready to be embedded in the report.

#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace tolvan::report {

struct LogoPicture {
  Bytes bmp;  // empty when there is no picture; `error` then says why
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned bits_per_pixel = 0;  // 4 (16 colours) or 8 (256 colours)
  std::string error;
};

// Decodes the member at the start of `member` (its whole span) and converts its data.
// Never throws: a member that cannot be decoded (header sum, bad table, unknown method, cut
// short, claiming more than 16 MB) or whose data is no logo bitmap gives an error text instead of a
// picture.
LogoPicture logo_picture(ByteView member);

}  // namespace tolvan::report
