#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final inversion), the check
// word of a member's uncompressed data.

#include <array>
#include <cstdint>
#include <span>

namespace tolvan::lzh {

const std::array<std::uint16_t, 256>& crc16_table();

inline std::uint16_t crc16_update(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  const auto& table = crc16_table();
  for (std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(table[(crc ^ b) & 0xFF] ^ (crc >> 8));
  }
  return crc;
}

inline std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  return crc16_update(0, bytes);
}

}  // namespace tolvan::lzh
