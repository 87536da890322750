#pragma once
// The boot-block VGA ROM: one uncompressed VGA ROM in the top 128 KB of a large-layout
// image, right after the 16-byte "BtBkVgaRom" marker record.

#include <string>

#include "components/run_context.h"

namespace tolvan::components {

// The write step of "/btvga": `rom_file` is the whole ROM file (already checked for the
// 0x55 0xAA signature), `rom_name` its name as typed. Writes byte 2 x 512 bytes of it (0xFF
// where the file is shorter) after the marker and 0xFF up to the last 8 KB.
Outcome add_btvga_rom(RunContext& ctx, ByteView rom_file, const std::string& rom_name);

// The "/D" line "\n ****** On Board VGA ROM In BootBlock ******\n" when a ROM is present.
void print_btvga_line(RunContext& ctx);

}  // namespace tolvan::components
