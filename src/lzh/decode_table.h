#pragma once
// Lookup tables for the canonical Huffman codes of an "-lh5-" block.
//
// A table with b table bits has 2^b entries and is indexed by the top b bits of the bit
// window. A code of at most b bits fills the 2^(b - length) entries that start at its code
// value shifted left by b - length. A longer code continues in an overflow tree: its table
// entry holds an inner node, and each further bit selects the node's one_child (1) or
// zero_child (0) until a symbol is reached. Inner nodes are numbered from the alphabet size
// upward, so a value at or above the alphabet size is a node.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvan::lzh {

// Inner nodes of the overflow trees, indexed by node number. The largest alphabet (510
// symbols) has at most 509 inner nodes, numbered 510..1018.
struct DecodeTrees {
  static constexpr std::size_t kNodes = 2 * 510 - 1;
  std::array<std::uint16_t, kNodes> zero_child{};
  std::array<std::uint16_t, kNodes> one_child{};
};

constexpr unsigned kLongestCode = 16;

// Builds the table (2^table_bits entries, table_bits 1..12) and the overflow trees for the
// code lengths of an alphabet of lengths.size() (at most 510) symbols, 0 meaning the symbol
// does not occur. Lengths that do not describe a complete prefix code (too many or too few
// codes of some length, no code at all, a length above 16) are fatal: "Bad table".
// With a non-empty `fast` (as many entries as `table`), fills it too: see build_fast_table.
void build_decode_table(std::span<const std::uint8_t> lengths, unsigned table_bits,
                        std::span<std::uint16_t> table, DecodeTrees& trees,
                        std::span<std::uint32_t> fast = {});

// The symbol whose code starts the 16-bit window. Every node reached was numbered after
// its parent, so the walk ends, and it never leaves the trees.
inline std::uint16_t lookup_code(std::span<const std::uint16_t> table, unsigned table_bits,
                                 std::size_t alphabet, std::uint16_t window,
                                 const DecodeTrees& trees) {
  std::uint16_t value = table[std::size_t{window} >> (16 - table_bits)];
  unsigned mask = 1u << (15 - table_bits);
  while (value >= alphabet) {
    value = (window & mask) != 0 ? trees.one_child[value] : trees.zero_child[value];
    mask >>= 1;
  }
  return value;
}

}  // namespace tolvan::lzh

namespace tolvan::lzh {

// A fast table holds, per index of the top table_bits bits, what the decoder needs in one
// load: the symbol and its code length (bits 16..20); or, for a code longer than the table,
// kFastTree and the inner node (bits 0..15) where the overflow tree walk goes on. (Entries
// holding two literals at once were tried: the extra table pass per block and the branch
// cost more than they saved, on code and on text.)
constexpr std::uint32_t kFastTree = 1u << 31;
constexpr unsigned kFastLengthShift = 16;

inline unsigned fast_length(std::uint32_t entry) {
  return (entry >> kFastLengthShift) & 31u;
}

}  // namespace tolvan::lzh
