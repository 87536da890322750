#include "lzh/decode_table.h"

#include <algorithm>

#include "lzh/fatal.h"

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

namespace tolvan::lzh {

void add_literal_pairs(std::span<std::uint32_t> fast, unsigned table_bits,
                       std::span<const std::uint8_t> lengths) {
  // The bits after a first code of length L are the low table_bits - L bits of the index;
  // shifted to the top they index the second code, which is whole if it is no longer. An
  // entry already made a pair still starts with its first literal.
  const std::size_t size = fast.size();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t e = fast[i];
    if ((e & kFastTree) != 0 || (e & 0xFFFF) >= 256) continue;
    const unsigned l1 = fast_length(e);
    if (l1 >= table_bits) continue;
    const std::uint32_t e2 = fast[(i << l1) & (size - 1)];
    const unsigned second = (e2 & kFastPair) != 0 ? e2 & 0xFF : e2 & 0xFFFF;
    if ((e2 & kFastTree) != 0 || second >= 256) continue;
    const unsigned l2 = lengths[second];
    if (l1 + l2 > table_bits) continue;
    fast[i] = kFastPair | (e & 0xFF) | (second << 8) | ((l1 + l2) << kFastLengthShift);
  }
}

}  // namespace tolvan::lzh
