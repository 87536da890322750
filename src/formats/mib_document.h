#pragma once
// Conversion of a text file into a MIB document, the text format of the "/mib" component.
//
// MIB document (little-endian): "-MIB-", 13 fixed bytes, the text end T (u16) and the
// document end T + 2 x lines (u16), then from offset 22 the text as lines each ended by one
// or two 0 bytes so that every line starts at an even offset, then at T the line table of
// 16-bit line starts. Offsets of 0x10000 or more are stored modulo 65536 with bit 0 set (the
// bank flag); the byte at 0xFFFF is always 0.

#include <cstddef>

#include "common/bytes.h"

namespace tolvan::formats {

inline constexpr std::size_t kMibTextStart = 22;
// The whole document, text and line table, stays below this size.
inline constexpr std::size_t kMibMaxBytes = 0x20000;
// The line table holds at most this many entries (32 KB).
inline constexpr std::size_t kMibMaxLines = 16384;

// Converts `text` into a MIB document. Lines end at line feeds and wrap after 78 characters
// (79 in a line that continues a wrapped one); a tab moves to the next multiple of 8 columns
// with spaces; every other byte, carriage returns included, is stored as it is. A byte 0xFF
// ends the text. The text is cut where the document would reach 128 KB or the line table
// would pass 16,384 entries; the last line kept is ended normally.
Bytes convert_text_to_mib(ByteView text);

}  // namespace tolvan::formats
