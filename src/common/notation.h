#pragma once
// How the modern interface writes numbers, everywhere (text, JSON, HTML, messages): offsets,
// addresses, checksums and IDs in hexadecimal with "0x" and upper-case digits ("0x2C3F6"),
// sizes in decimal bytes ("12345 bytes"), load addresses as "4008:0000". The DOS interface
// keeps its own ("2C3F6h", "4008:0").

#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvan {

// "0x" and the value in upper-case hexadecimal, at least `digits` digits.
inline std::string hex_text(std::uint64_t value, int digits = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// An offset in the image: at least five digits, as the listing aligns them.
inline std::string offset_text(std::uint64_t offset) {
  return hex_text(offset, 5);
}

// "SSSS:OOOO": segment and offset words in four upper-case hexadecimal digits each.
inline std::string load_address_text(std::uint16_t segment, std::uint16_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

// "12345 bytes" ("1 byte").
inline std::string bytes_text(std::uint64_t size) {
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

// A size that may be negative (the space left in an overfilled area): "-1536 bytes".
inline std::string signed_bytes_text(std::int64_t size) {
  return std::to_string(size) + (size == 1 || size == -1 ? " byte" : " bytes");
}

}  // namespace tolvan
