#pragma once
// CPU micro-code information: the entries of the image's micro-code area and of the CPU
// micro code component, shown at the end of "/D".

#include <cstdint>

#include "components/run_context.h"

namespace tolvan::components {

// Decodes the CPU micro code member at `member_offset` of the image into
// ctx.captured_microcode (its original size and its data) and into "CPU_FILE.STV" (through
// "FILE_BUF.BIN" and "original.tmp", as the tool always has). Called by the listing and add
// walks for each member with load segment 0x4001.
void microcode_capture(RunContext& ctx, std::uint32_t member_offset);

// Prints the title, the heading and every entry of the micro-code area and of the captured
// component; deletes "CPU_FILE.STV" when a member was captured.
void print_microcode_table(RunContext& ctx);

}  // namespace tolvan::components
