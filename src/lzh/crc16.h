#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final inversion), the check
// word of a member's uncompressed data.

#include <array>
#include <cstdint>
#include <span>

namespace tolvan::lzh {

// Entry i: the CRC of the byte i with an initial value of 0.
const std::array<std::uint16_t, 256>& crc16_table();

// Sixteen bytes per step through sixteen tables (entry [k][i]: the byte i followed by k zero
// bytes); from 128 bytes on, where the processor has carry-less multiplication (x86
// PCLMULQDQ, asked for at run time), 64 bytes per step by folding. Every path gives the
// result of one byte at a time through the first table.
std::uint16_t crc16_update(std::uint16_t crc, std::span<const std::uint8_t> bytes);

inline std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  return crc16_update(0, bytes);
}

}  // namespace tolvan::lzh
