#pragma once
// The boot-block VGA marker: a 16-byte record beginning "BtBkVgaRom" among the records at
// 0, 0x10, .. 0x1E000 counted from image size - 0x20000; a boot-block VGA ROM goes right
// after it, up to relative offset 0x1E000 (the last 8 KB of the image are not part of it).

#include <cstdint>

#include "common/bytes.h"

namespace tolvan::image {

constexpr std::uint32_t kBtvgaSearchFromEnd = 0x20000;  // search base: image size - 0x20000
constexpr std::uint32_t kBtvgaAreaEnd = 0x1E000;        // relative; also "no marker"

// Relative offset just past the first marker record, or 0x1E000 when no record matches
// (a marker in the record at 0x1DFF0 gives 0x1E000 too). A marker at 0x1E000 gives 0x1E010:
// the room 0x1E000 - result is then negative.
std::uint32_t find_btvga_marker(ByteView image);

// True when a marker is found (result not 0x1E000) and the record after it begins 55 AA.
bool btvga_rom_present(ByteView image);

}  // namespace tolvan::image
