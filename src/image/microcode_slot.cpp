/*
 * Recognises the two record kinds a micro-code slot may hold by their word sums, and prints a
 * table entry for each that applies. The caller carries the table state: the column returned by
 * print_microcode_slot goes into the next call.
 */
#include "image/microcode_slot.h"

namespace tolvan::image {
namespace {

// Sum modulo 2^32 of the little-endian words in [from, to).
std::uint32_t dword_sum(ByteView slot, std::size_t from, std::size_t to) {
  std::uint32_t sum = 0;
  for (std::size_t at = from; at < to; at += 4) sum += get_u32(slot, at);
  return sum;
}

constexpr std::size_t kBridgeSumFrom = 0x040;
constexpr std::size_t kBridgeSumTo = 0x740;
constexpr std::uint8_t kLateFamily = 15;

}  // namespace

bool is_update_record(ByteView slot) {
  if (slot.size() < kMicrocodeSlotSize) return false;
  if (dword_sum(slot, 0, kMicrocodeSlotSize) != 0) return false;
  // A slot of zeros also sums to 0; this test is what keeps a blank slot from passing as an update
  // record.
  for (std::size_t at = 0x00; at <= 0x14; at += 4) {
    if (get_u32(slot, at) == 0) return false;
  }
  return true;
}

bool is_bridge_record(ByteView slot) {
  if (slot.size() < kMicrocodeSlotSize) return false;
  return dword_sum(slot, kBridgeSumFrom, kBridgeSumTo) == get_u32(slot, 0x0C);
}

std::string_view package_name(ByteView slot) {
  const std::uint8_t platform = get_u8(slot, 0x18);
  const bool late_family = get_u8(slot, 0x0D) >= kLateFamily;
  // The whole byte is compared, not single bits: 0x12, with two bits set, falls to the default
  // name.
  switch (platform) {
    case 0x02:
    case 0x08:
      return "MOBILE";
    case 0x04:
      return late_family ? "PGA478" : "SLOT2 ";
    case 0x10:
      return late_family ? "PGA423" : "PPGA  ";
    default:
      return "SLOT1 ";
  }
}

int print_microcode_slot(platform::Console& console, ByteView slot, int column) {
  if (is_update_record(slot)) {
    console.write(package_name(slot));
    console.print(" %02X   %04X", get_u8(slot, 0x04), get_u16(slot, 0x0C));
    console.move_to_column(column);
    // Separators step 19, 40, 61. The fourth entry arrives with column 82, ends the line and
    // starts again at 19.
    if (column <= 62) {
      console.write("|  ");
      column += 21;
    } else {
      console.write("\n");
      column = kUpdateFirstColumn;
    }
  }
  if (is_bridge_record(slot)) {
    console.print("%08X", get_u32(slot, 0x10));
    console.print(" %08X", get_u32(slot, 0x14));
    console.print("      %04X", get_u16(slot, 0x04));
    console.print("     %04X", get_u16(slot, 0x18));
    console.move_to_column(column);
    // Bridge entries step from 40 to 80, so the second one ends the line.
    if (column <= 41) {
      console.write("| ");
      column += 40;
    } else {
      console.write("\n");
      column = kBridgeFirstColumn;
    }
  }
  return column;
}

}  // namespace tolvan::image
