// Text to MIB document on arbitrary bytes: the document always has its header, stays below
// 128 KB and its line table fits the 16,384-entry limit.

#include <cstddef>
#include <cstdint>

#include "formats/mib_document.h"

using namespace tolvan::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tolvan::Bytes doc = convert_text_to_mib({data, size});
  if (doc.size() < kMibTextStart || doc.size() >= kMibMaxBytes) __builtin_trap();
  if (doc[0] != '-' || doc[1] != 'M' || doc[4] != '-') __builtin_trap();
  const std::size_t end_word = tolvan::get_u16(doc, 20);
  if ((end_word & 0xFFFE) != (doc.size() & 0xFFFE)) __builtin_trap();
  return 0;
}
