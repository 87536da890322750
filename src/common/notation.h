#pragma once
// How the modern interface writes numbers, everywhere (text, JSON, HTML, messages): offsets,
// addresses, checksums and IDs in hexadecimal with "0x" and upper-case digits ("0x2C3F6"),
// sizes in decimal bytes ("12345 bytes"), load addresses as "4008:0000". The DOS interface
// keeps its own ("2C3F6h", "4008:0").

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvan {

// "0x" and the value in upper-case hexadecimal, at least `digits` digits, appended to
// `out` (as printf's "0x%0*llX" writes it, without a format to read: a JSON document or a
// page writes thousands).
inline void append_hex_text(std::string& out, std::uint64_t value, int digits = 1) {
  char text[20];
  const char* const end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  const auto length = static_cast<int>(end - text);
  out += "0x";
  if (length < digits) out.append(static_cast<std::size_t>(digits - length), '0');
  for (const char* c = text; c != end; ++c) {
    out += *c >= 'a' ? static_cast<char>(*c - 'a' + 'A') : *c;
  }
}

inline std::string hex_text(std::uint64_t value, int digits = 1) {
  std::string out;
  append_hex_text(out, value, digits);
  return out;
}

// An offset in the image: at least five digits, as the listing aligns them.
inline std::string offset_text(std::uint64_t offset) {
  return hex_text(offset, 5);
}

// "SSSS:OOOO": segment and offset words in four upper-case hexadecimal digits each.
inline std::string load_address_text(std::uint16_t segment, std::uint16_t offset) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(9, ':');
  for (int i = 0; i < 4; ++i) {
    text[static_cast<std::size_t>(3 - i)] = kDigits[(segment >> (4 * i)) & 0xF];
    text[static_cast<std::size_t>(8 - i)] = kDigits[(offset >> (4 * i)) & 0xF];
  }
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
