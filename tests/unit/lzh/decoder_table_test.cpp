// The decoder's building blocks on their own: the bit input and the code tables.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/fatal.h"
#include "lzh/bit_input.h"
#include "lzh/decode_table.h"
#include "unit/lzh/canonical_codes.h"

namespace tolvan::lzh {
namespace {

// Checks the bit input and the code tables apart from the decoder. The first test reads three
// bytes through a 16-bit window and on past their end, where zeros follow. The table tests build a
// table and its overflow trees from code lengths, then look up each used symbol by a code word
// computed separately in canonical_codes, or expect "Bad table" for lengths that form no complete
// code.
TEST(DecoderBitInputTest, ReadsMostSignificantBitFirstThenZeros) {
  const std::uint8_t stream[] = {0xA5, 0x3C, 0xFF};
  BitInput in;
  in.start_bit_input(stream);
  EXPECT_EQ(in.window(), 0xA53C);
  EXPECT_EQ(in.take_bits(3), 0b101u);
  EXPECT_EQ(in.take_bits(0), 0u);
  EXPECT_EQ(in.take_bits(16), 0x29E7u);  // bits 3..18
  in.skip_bits(0);
  EXPECT_EQ(in.window(), 0xF800);  // the last five bits, then zeros
  EXPECT_EQ(in.take_bits(5), 0x1Fu);
  EXPECT_EQ(in.take_bits(16), 0u);
  EXPECT_EQ(in.take_bits(16), 0u);
}

// 510 symbols, 392 of them used, lengths 2, 9, 12 and 16 spread over the alphabet: many
// overflow trees below a 12-bit table.
std::vector<std::uint8_t> wide_code() {
  // The lengths fill the code space exactly: 2/4 + 254/512 + 8/4096 + 128/65536 = 1. Changing one
  // count alone makes the code incomplete or over-full.
  std::vector<std::uint8_t> by_rank;
  by_rank.insert(by_rank.end(), 2, 2);
  by_rank.insert(by_rank.end(), 254, 9);
  by_rank.insert(by_rank.end(), 8, 12);
  by_rank.insert(by_rank.end(), 128, 16);
  std::vector<std::uint8_t> lengths(510, 0);
  // 277 has no common factor with 510, so each rank lands on a symbol of its own: rank 0 on 31,
  // rank 1 on 308, rank 2 on 75.
  for (std::size_t i = 0; i < by_rank.size(); ++i) lengths[(i * 277 + 31) % 510] = by_rank[i];
  return lengths;
}

std::vector<std::uint8_t> every_length() {
  std::vector<std::uint8_t> lengths;
  for (std::uint8_t l = 1; l <= 16; ++l) lengths.push_back(l);
  // The second 16 completes the code; lengths 1 to 16 alone leave one 16-bit word unused.
  lengths.push_back(16);
  return lengths;
}

// Every symbol is found from its code word at the top of the window, whatever bits follow.
TEST(DecoderTableTest, EverySymbolIsFoundByItsCode) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> lengths;
    unsigned table_bits;
  };
  const Case cases[] = {
      {"every length, 12-bit table", every_length(), 12},
      {"every length, 8-bit table", every_length(), 8},
      {"wide code, 12-bit table", wide_code(), 12},
      {"two codes of length 1", {0, 1, 0, 1}, 8},
      {"all codes within the table", std::vector<std::uint8_t>(256, 8), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xEEEE is above every symbol number used here, so an entry the build leaves unwritten cannot
    // pass for a symbol.
    std::vector<std::uint16_t> table(std::size_t{1} << c.table_bits, 0xEEEE);
    DecodeTrees trees;
    build_decode_table(c.lengths, c.table_bits, table, trees);
    const std::vector<unsigned> codes = canonical_codes(c.lengths);
    for (std::size_t s = 0; s < c.lengths.size(); ++s) {
      const unsigned length = c.lengths[s];
      if (length == 0) continue;
      for (unsigned filler : {0u, 0xFFFFu}) {
        const unsigned below = length == 16 ? 0 : filler & ((1u << (16 - length)) - 1);
        // The code word sits at the top of the window. In every_length, symbol 2 has the 3-bit
        // code 110, giving 0xC000 with zeros below and 0xDFFF with ones.
        const auto window = static_cast<std::uint16_t>((codes[s] << (16 - length)) | below);
        EXPECT_EQ(lookup_code(table, c.table_bits, c.lengths.size(), window, trees), s)
            << "symbol " << s << " length " << length;
      }
    }
  }
}

TEST(DecoderTableTest, LengthsThatAreNotACompletePrefixCodeAreBadTable) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> lengths;
  };
  // In units of 1/65536 a complete code sums to 65536. Here {1, 1, 1, 1} gives 131072, {1, 1, 2}
  // gives 81920 and {1, 2} gives 49152.
  const Case cases[] = {
      {"over-full, sum wraps to 0 in 16 bits", {1, 1, 1, 1}},
      {"over-full", {1, 1, 2}},
      {"incomplete", {1, 2}},
      {"single code", {0, 1}},
      {"no code at all", {0, 0, 0}},
      {"length above 16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint16_t, 256> table{};
    DecodeTrees trees;
    try {
      build_decode_table(c.lengths, 8, table, trees);
      ADD_FAILURE() << "accepted";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), "Bad table");
    }
  }
}

}  // namespace
}  // namespace tolvan::lzh
