#pragma once
// One 2048-byte micro-code slot and its two record layouts.
//
// Update record (the processor's micro-code update format): the 32-bit words of the whole
// slot sum to 0 and the six header words at 0x00 .. 0x14 are all non-zero. Shown with its
// package name, update revision byte (0x04) and processor signature word (0x0C).
// Bridge record (an update tied to a pair of chipset bridge IDs): the words at 0x40 .. 0x73F
// sum to the word at 0x0C. Shown with the north and south bridge IDs (0x10, 0x14), the
// update ID (0x04) and the CPUID (0x18).
// A slot may be both, one or neither; the tests are independent.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "platform/console.h"

namespace tolvan::image {

constexpr std::size_t kMicrocodeSlotSize = 2048;

// Table columns where the first entry's separator goes: 19 for update records, 40 for
// bridge records.
constexpr int kUpdateFirstColumn = 19;
constexpr int kBridgeFirstColumn = 40;

// Both tests need a whole slot; a shorter view passes neither.
bool is_update_record(ByteView slot);
bool is_bridge_record(ByteView slot);

// The 6-character package name of an update record, from its platform byte (0x18) and, for
// the platform bits 0x04 and 0x10, its family byte (0x0D).
std::string_view package_name(ByteView slot);

// Prints the slot's update record part, then its bridge record part, as they apply, and
// returns the column for the next entry. Four update entries stand on a line (separators at
// columns 19, 40 and 61), two bridge entries (separator at column 40).
int print_microcode_slot(platform::Console& console, ByteView slot, int column);

}  // namespace tolvan::image
