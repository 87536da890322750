#pragma once
// The space figures of "/D": the System BIOS space, the room the listed members take, the
// compressed-code space of the image and what remains of it. Pure: the listing prints them,
// the modern listing and the report show the same numbers.

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "image/image_layout.h"

namespace tolvan::image {

struct SpaceFigures {
  std::uint32_t system_bios_space = 0;  // S
  std::uint32_t used = 0;               // T: S plus the spans of the listed members
  std::uint32_t space = 0;              // E - F, or S + E when the chain starts at 0
  std::uint32_t remain = 0;             // space - T, 32-bit (an overfilled area wraps)
};

// The figures of the listing walk: the chain from the chain start, bounded as the listing
// bounds it (walk_bound). All arithmetic is 32-bit, as the listing prints it.
SpaceFigures space_figures(ByteView image, const ImageLayout& layout);

// A size as "/D" prints it: "08000h(32.00K)", the high 16 bits without leading zeros, the
// low 16 bits as four digits, then the kilobytes of the value taken as signed.
std::string size_text(std::uint32_t value);

}  // namespace tolvan::image
