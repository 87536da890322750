// "/btvga" and the "/D" line of the boot-block VGA ROM.
#include "components/btvga.h"

#include <algorithm>

#include "components/failure_note.h"
#include "image/btvga_marker.h"

namespace tolvan::components {
namespace {

constexpr std::uint32_t kRomBlock = 512;  // byte 2 of an option ROM counts 512-byte blocks

}  // namespace

Outcome add_btvga_rom(RunContext& ctx, ByteView rom_file, const std::string& rom_name) {
  const std::uint32_t marker_end = image::find_btvga_marker(ctx.image);
  // No marker: nothing is written, and the command has failed for "/err".
  if (marker_end == image::kBtvgaAreaEnd) {
    note_failure(ctx.console, "/btvga " + rom_name + " did nothing",
                 ctx.image_name + " has no \"BtBkVgaRom\" marker record in its boot block",
                 "only an image built with a boot-block VGA area can take such a ROM");
    return Outcome::next_failed;
  }

  const std::uint32_t rom_length = std::uint32_t{get_u8(rom_file, 2)} * kRomBlock;
  // A marker in the last record leaves a negative room, which no ROM fits.
  const std::int64_t room = std::int64_t{image::kBtvgaAreaEnd} - marker_end;
  if (room < rom_length) {
    ctx.console.print_highlighted("%s have not enough space for adding ROM.",
                                  ctx.image_name.c_str());
    ctx.console.write("\n");
    return Outcome::next_failed;
  }

  ctx.console.print("Adding %s into BootBlock ..... ", rom_name.c_str());
  // The ROM's bytes (0xFF where the file is shorter than its length), then 0xFF up to the
  // end of the boot-block VGA area. The image holds at least the 128 KB searched.
  const std::size_t base = ctx.image.size() - image::kBtvgaSearchFromEnd;
  const auto area = std::span<std::uint8_t>(ctx.image).subspan(base + marker_end,
                                                               image::kBtvgaAreaEnd - marker_end);
  std::fill(area.begin(), area.end(), 0xFF);
  const ByteView rom = slice(rom_file, 0, rom_length);
  std::copy(rom.begin(), rom.end(), area.begin());
  ctx.console.write("Success\n");
  return Outcome::next;
}

void print_btvga_line(RunContext& ctx) {
  if (image::btvga_rom_present(ctx.image)) {
    ctx.console.write("\n ****** On Board VGA ROM In BootBlock ******\n");
  }
}

}  // namespace tolvan::components
