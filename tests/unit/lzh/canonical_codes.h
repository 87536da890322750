#pragma once
// Canonical code words for a table of code lengths, the way both sides of the codec assign
// them: shorter codes first, increasing symbol order within a length.

#include <cstdint>
#include <vector>

namespace tolvan::lzh {

inline std::vector<unsigned> canonical_codes(const std::vector<std::uint8_t>& lengths) {
  std::vector<unsigned> codes(lengths.size(), 0);
  unsigned next = 0;
  for (unsigned length = 1; length <= 16; ++length) {
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = next++;
    }
    next <<= 1;
  }
  return codes;
}

}  // namespace tolvan::lzh
