#include "lzh/decode_table.h"

#include <algorithm>

#include "common/fatal.h"

namespace tolvan::lzh {

void build_decode_table(std::span<const std::uint8_t> lengths, unsigned table_bits,
                        std::span<std::uint16_t> table, DecodeTrees& trees,
                        std::span<std::uint32_t> fast) {
  const std::size_t alphabet = lengths.size();
  const std::size_t node_limit = std::min(2 * alphabet - 1, DecodeTrees::kNodes);

  std::array<std::uint32_t, kLongestCode + 2> count{};
  for (std::uint8_t length : lengths) {
    if (length > kLongestCode) fatal("Bad table");
    ++count[length];
  }

  // start[L]: the first 16-bit code-space position of the codes of length L. The code is a
  // complete prefix code exactly when the positions add up to 65536. The sum is kept in 32
  // bits: in 16 bits an over-full code (four codes of length 1, say) would wrap to 0 and
  // pass, and its codes would then run past the table.
  std::array<std::uint32_t, kLongestCode + 2> start{};
  for (unsigned length = 1; length <= kLongestCode; ++length) {
    start[length + 1] = start[length] + (count[length] << (kLongestCode - length));
  }
  if (start[kLongestCode + 1] != 0x10000) fatal("Bad table");

  // From here on the positions of codes up to table_bits long are table indexes.
  const unsigned shift = kLongestCode - table_bits;
  std::array<std::uint32_t, kLongestCode + 2> weight{};
  for (unsigned length = 1; length <= table_bits; ++length) {
    start[length] >>= shift;
    weight[length] = 1u << (table_bits - length);
  }
  for (unsigned length = table_bits + 1; length <= kLongestCode; ++length) {
    weight[length] = 1u << (kLongestCode - length);
  }

  // The entries after the short codes become the roots of the overflow trees.
  const std::size_t first_long = start[table_bits + 1] >> shift;
  std::fill(table.begin() + static_cast<std::ptrdiff_t>(first_long), table.end(), std::uint16_t{0});

  std::size_t next_node = alphabet;
  const unsigned branch_mask = 1u << (15 - table_bits);
  for (std::size_t symbol = 0; symbol < alphabet; ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const auto value = static_cast<std::uint16_t>(symbol);
    if (length <= table_bits) {
      const auto first = table.begin() + static_cast<std::ptrdiff_t>(start[length]);
      std::fill(first, first + static_cast<std::ptrdiff_t>(weight[length]), value);
      if (!fast.empty()) {
        const auto f = fast.begin() + static_cast<std::ptrdiff_t>(start[length]);
        std::fill(f, f + static_cast<std::ptrdiff_t>(weight[length]),
                  value | (length << kFastLengthShift));
      }
    } else {
      unsigned position = start[length];
      std::uint16_t* entry = &table[position >> shift];
      for (unsigned step = table_bits; step < length; ++step) {
        if (*entry == 0) {
          if (next_node >= node_limit) fatal("Bad table");  // a complete code never gets here
          trees.zero_child[next_node] = 0;
          trees.one_child[next_node] = 0;
          *entry = static_cast<std::uint16_t>(next_node++);
        }
        entry =
            (position & branch_mask) != 0 ? &trees.one_child[*entry] : &trees.zero_child[*entry];
        position = (position << 1) & 0xFFFFu;
      }
      *entry = value;
    }
    start[length] += weight[length];
  }
  if (!fast.empty()) {
    for (std::size_t i = first_long; i < table.size(); ++i) fast[i] = kFastTree | table[i];
  }
}

}  // namespace tolvan::lzh
