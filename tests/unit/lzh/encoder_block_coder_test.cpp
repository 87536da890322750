// Block coder tests: the Huffman code builder on frequencies with a known answer, and the
// exact bits of small blocks, written out field by field below.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lzh/block_coder.h"

namespace tolvan::lzh {
namespace {

struct CountingEvents : EncodeEvents {
  int too_deep = 0;
  void code_too_deep() override { ++too_deep; }
};

// Bits most significant first; the partial byte at the end is dropped, as the coder does.
class ExpectedBits {
 public:
  ExpectedBits& put(unsigned n, unsigned value) {
    for (unsigned i = n; i-- > 0;) {
      current_ = (current_ << 1) | ((value >> i) & 1u);
      if (++used_ == 8) {
        bytes_.push_back(static_cast<std::uint8_t>(current_));
        current_ = 0;
        used_ = 0;
      }
    }
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  unsigned current_ = 0;
  unsigned used_ = 0;
};

// A coder whose output may grow up to `input_bytes`, as if that much input had been read.
struct Coder {
  explicit Coder(std::uint32_t input_bytes = 1u << 20) {
    coder->begin_output(out, events);
    coder->note_input(input_bytes);
  }
  std::unique_ptr<BlockCoder> coder = std::make_unique<BlockCoder>();
  Bytes out;
  CountingEvents events;
};

TEST(CodeBuilder, FibonacciFrequenciesAreLimitedToSixteenBits) {
  constexpr unsigned n = 25;
  std::vector<std::uint32_t> freq(2 * n - 1, 0);
  freq[0] = freq[1] = 1;
  for (unsigned i = 2; i < n; ++i) freq[i] = freq[i - 1] + freq[i - 2];
  std::vector<std::uint8_t> len(n);
  std::vector<std::uint16_t> code(n);
  CodeBuilder builder;
  CountingEvents events;

  const unsigned root = builder.build_code(n, freq, len, code, events);

  EXPECT_EQ(root, 2 * n - 2);
  EXPECT_EQ(events.too_deep, 8);
  const std::vector<std::uint8_t> expected = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 14,
                                              12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
  EXPECT_EQ(len, expected);
  // Canonical and complete: sorted by (length, symbol) the code words count up, each step
  // shifted to the next length, and the last one is all ones.
  unsigned next = 0;
  unsigned last_len = 0;
  for (unsigned length = 1; length <= 16; ++length) {
    for (unsigned s = 0; s < n; ++s) {
      if (len[s] != length) continue;
      next <<= (length - last_len);
      last_len = length;
      EXPECT_EQ(code[s], next) << "symbol " << s;
      ++next;
    }
  }
  EXPECT_EQ(next, 1u << 16);
}

TEST(CodeBuilder, FewerThanTwoSymbolsGiveTheSymbolAsRoot) {
  CodeBuilder builder;
  CountingEvents events;
  std::vector<std::uint32_t> freq(27, 0);
  std::vector<std::uint8_t> len(19, 9);
  std::vector<std::uint16_t> code(19, 7);
  EXPECT_EQ(builder.build_code(14, freq, len, code, events), 0u);
  freq[5] = 3;
  EXPECT_EQ(builder.build_code(14, freq, len, code, events), 5u);
  EXPECT_EQ(code[5], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(len.begin(), len.begin() + 14),
            std::vector<std::uint8_t>(14, 0));
}

TEST(BlockCoder, SingleSymbolBlockSendsTheSymbolAndNoItemBits) {
  Coder c;
  for (int i = 0; i < 10; ++i) c.coder->emit_item('A', 0);
  c.coder->end_output();
  ExpectedBits bits;
  bits.put(16, 10)  // items in the block
      .put(5, 0)
      .put(5, 0)  // length code: none, its single symbol 0
      .put(9, 0)
      .put(9, 'A')  // symbol code: none, its single symbol
      .put(4, 0)
      .put(4, 0)   // distance code: none, its single symbol 0
      .put(7, 0);  // end: completes the last byte, the rest is dropped
  EXPECT_EQ(c.out, bits.bytes());
  EXPECT_FALSE(c.coder->store_requested());
}

TEST(BlockCoder, AllLiteralBlockSendsDistanceSymbolZeroInFourBits) {
  Coder c;
  c.coder->emit_item('A', 0);
  c.coder->emit_item('B', 0);
  c.coder->end_output();
  // Symbol lengths: 65 zeros, then 1 for 'A' and 'B'. Length-code symbols: one long zero
  // run (2) and twice the length 1 (3), so 2 -> "0" and 3 -> "1".
  ExpectedBits bits;
  bits.put(16, 2)
      .put(5, 4)  // length code: positions 0..3
      .put(3, 0)
      .put(3, 0)
      .put(3, 1)   // lengths of 0, 1, 2
      .put(2, 0)   // no zero lengths at 3..5
      .put(3, 1)   // length of 3
      .put(9, 67)  // symbol lengths up to 'B'
      .put(1, 0)
      .put(9, 65 - 20)  // 65 zero lengths
      .put(1, 1)
      .put(1, 1)  // 'A' and 'B': length 1
      .put(4, 0)
      .put(4, 0)  // distance code: 4 zero bits, symbol 0 in 4 bits
      .put(1, 0)
      .put(1, 1)  // the items
      .put(7, 0);
  EXPECT_EQ(c.out, bits.bytes());
}

TEST(BlockCoder, AuxLengthsTable) {
  struct Case {
    std::vector<std::uint8_t> lengths;
    unsigned n, width, special;
    std::vector<std::pair<unsigned, unsigned>> fields;  // (bits, value)
  };
  const Case cases[] = {
      // Only positions 0..2 in use: the count 3 covers the zero positions 3..5.
      {{1, 2, 2}, 19, 5, 3, {{5, 3}, {3, 1}, {3, 2}, {3, 2}, {2, 3}}},
      // Two zeros at 3..4, then position 5.
      {{2, 2, 2, 0, 0, 2}, 19, 5, 3, {{5, 6}, {3, 2}, {3, 2}, {3, 2}, {2, 2}, {3, 2}}},
      // Lengths of 7 and more: a run of ones closed by a zero.
      {{7, 16, 1, 0, 0, 0, 3}, 19, 5, 3, {{5, 7}, {4, 0xE}, {13, 0x1FFE}, {3, 1}, {2, 3}, {3, 3}}},
      // The distance code has no zero-run count.
      {{0, 1, 2, 2}, 14, 4, 0, {{4, 4}, {3, 0}, {3, 1}, {3, 2}, {3, 2}}},
  };
  for (const auto& t : cases) {
    Coder c;
    auto aux = c.coder->aux_lengths();
    std::fill(aux.begin(), aux.end(), std::uint8_t{0});
    std::copy(t.lengths.begin(), t.lengths.end(), aux.begin());
    c.coder->write_aux_lengths(t.n, t.width, t.special);
    c.coder->write_bits(7, 0);
    ExpectedBits bits;
    for (const auto& [n, v] : t.fields) bits.put(n, v);
    bits.put(7, 0);
    EXPECT_EQ(c.out, bits.bytes()) << "case with " << t.lengths.size() << " lengths";
  }
}

TEST(BlockCoder, NewGroupAtOrBeyondPosition16360FlushesTheBlock) {
  // A group of eight literals takes 9 bytes, each match in it 2 more. `groups` full groups
  // with `matches` matches fill the buffer up to 9 * groups + 2 * matches.
  struct Case {
    unsigned groups, matches;
    bool next_item_flushes;
  };
  const Case cases[] = {
      {1817, 3, false},  // next group starts at 16,359
      {1816, 8, true},   // next group starts at 16,360
      {1818, 0, true},   // literals only: 16,362
  };
  for (const auto& t : cases) {
    Coder c;
    unsigned matches = t.matches;
    for (unsigned i = 0; i < 8 * t.groups; ++i) {
      if (matches > 0) {
        c.coder->emit_item(300, 5);
        --matches;
      } else {
        c.coder->emit_item(i & 0xFF, 0);
      }
    }
    EXPECT_EQ(c.coder->compressed_size(), 0u);
    c.coder->emit_item('x', 0);
    EXPECT_EQ(c.coder->compressed_size() > 0, t.next_item_flushes)
        << t.groups << " groups, " << t.matches << " matches";
  }
}

TEST(BlockCoder, BytesAreWrittenOnlyWhileBelowTheInputReadSoFar) {
  Coder c(2);
  c.coder->write_bits(16, 0xABCD);
  EXPECT_FALSE(c.coder->store_requested());
  c.coder->write_bits(8, 0xEF);
  EXPECT_TRUE(c.coder->store_requested());
  EXPECT_EQ(c.out, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(c.coder->compressed_size(), 2u);
}

}  // namespace
}  // namespace tolvan::lzh
