// Decoder tests on hand-made members: each stream is written bit by bit below, so every
// block form and every error path can be reached with a few bytes.

#include "lzh/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "lzh/crc16.h"
#include "lzh/member_header.h"
#include "unit/lzh/canonical_codes.h"

namespace tolvan::lzh {
namespace {

// Bits most significant first, as the decoder reads them.
class BitWriter {
 public:
  BitWriter& put(unsigned n, unsigned value) {
    for (unsigned i = n; i-- > 0;) {
      current_ = static_cast<std::uint8_t>((unsigned{current_} << 1) | ((value >> i) & 1u));
      if (++used_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        used_ = 0;
      }
    }
    return *this;
  }
  Bytes finish() {
    Bytes out = bytes_;
    if (used_ != 0) out.push_back(static_cast<std::uint8_t>(current_ << (8 - used_)));
    return out;
  }

 private:
  Bytes bytes_;
  std::uint8_t current_ = 0;
  unsigned used_ = 0;
};

struct Code {
  std::vector<std::uint8_t> lengths;
  std::vector<unsigned> codes;
  explicit Code(std::vector<std::uint8_t> l)
      : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
  void emit(BitWriter& w, std::size_t symbol) const {
    if (lengths.at(symbol) == 0) throw std::logic_error("symbol without a code");
    w.put(lengths[symbol], codes[symbol]);
  }
};

// The length code used unless a test gives another: symbols 0..12 in 4 bits, 13..18 in 5.
std::vector<std::uint8_t> default_length_code() {
  std::vector<std::uint8_t> l(19, 4);
  for (std::size_t s = 13; s < 19; ++s) l[s] = 5;
  return l;
}

std::size_t used_count(const std::vector<std::uint8_t>& lengths) {
  std::size_t n = lengths.size();
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

// Lengths in the 3-bit form, 7 and up as 7 followed by ones and a closing zero.
void put_aux_length(BitWriter& w, unsigned length) {
  if (length < 7) {
    w.put(3, length);
  } else {
    w.put(3, 7);
    w.put(length - 6, ((1u << (length - 7)) - 1) << 1);
  }
}

void put_aux_lengths(BitWriter& w, const std::vector<std::uint8_t>& lengths, unsigned width,
                     std::size_t special) {
  const std::size_t count = used_count(lengths);
  w.put(width, static_cast<unsigned>(count));
  for (std::size_t i = 0; i < count;) {
    put_aux_length(w, lengths[i++]);
    if (i == special) {
      unsigned zeros = 0;
      while (zeros < 3 && i + zeros < count && lengths[i + zeros] == 0) ++zeros;
      w.put(2, zeros);
      i += zeros;
    }
  }
}

void put_symbol_lengths(BitWriter& w, const std::vector<std::uint8_t>& lengths,
                        const Code& length_code) {
  const std::size_t count = used_count(lengths);
  w.put(9, static_cast<unsigned>(count));
  for (std::size_t i = 0; i < count;) {
    if (lengths[i] != 0) {
      length_code.emit(w, lengths[i++] + 2u);
      continue;
    }
    std::size_t run = 0;
    while (i + run < count && lengths[i + run] == 0) ++run;
    i += run;
    if (run == 19) {
      length_code.emit(w, 0);
      run = 18;
    }
    if (run >= 20) {
      length_code.emit(w, 2);
      w.put(9, static_cast<unsigned>(run - 20));
    } else if (run >= 3) {
      length_code.emit(w, 1);
      w.put(4, static_cast<unsigned>(run - 3));
    } else {
      for (std::size_t k = 0; k < run; ++k) length_code.emit(w, 0);
    }
  }
}

constexpr unsigned kMatch = 256 - 3;  // symbol of a match = length + kMatch

// Writes "-lh5-" blocks and their items, and keeps the bytes the items stand for.
class StreamWriter {
 public:
  void block(unsigned count, std::vector<std::uint8_t> symbol_lengths,
             std::vector<std::uint8_t> distance_lengths,
             std::vector<std::uint8_t> length_code = default_length_code()) {
    symbol_lengths.resize(510, 0);
    distance_lengths.resize(14, 0);
    bits.put(16, count);
    const Code lc(length_code);
    put_aux_lengths(bits, length_code, 5, 3);
    put_symbol_lengths(bits, symbol_lengths, lc);
    put_aux_lengths(bits, distance_lengths, 4, 99);
    symbols_.emplace(symbol_lengths);
    distances_.emplace(distance_lengths);
  }
  // A block whose symbol code and distance code are each a single symbol (count 0 forms).
  void single_block(unsigned count, unsigned symbol, unsigned distance_symbol) {
    bits.put(16, count);
    bits.put(5, 0);
    bits.put(5, 0);
    bits.put(9, 0);
    bits.put(9, symbol);
    bits.put(4, 0);
    bits.put(4, distance_symbol);
  }
  void literal(std::uint8_t byte) {
    symbols_->emit(bits, byte);
    out.push_back(byte);
  }
  void match(unsigned length, unsigned distance) {
    symbols_->emit(bits, length + kMatch);
    unsigned k = 0;
    while ((distance >> k) != 0) ++k;
    distances_->emit(bits, k);
    if (k > 1) bits.put(k - 1, distance - (1u << (k - 1)));
    // Positions before the first byte are the zero-filled window every member starts with.
    for (unsigned i = 0; i < length; ++i) {
      out.push_back(out.size() > distance ? out[out.size() - distance - 1] : std::uint8_t{0});
    }
  }

  BitWriter bits;
  Bytes out;  // what the items decode to

 private:
  std::optional<Code> symbols_;
  std::optional<Code> distances_;
};

Bytes make_member(char method, const Bytes& data, std::uint32_t original_size,
                  std::uint16_t crc = 0) {
  NewMemberHeader h;
  h.method_digit = method;
  h.compressed_size = static_cast<std::uint32_t>(data.size());
  h.original_size = original_size;
  h.load_address = parse_load_address("4000:0");
  h.name = "member.bin";
  h.crc = crc;
  Bytes member = write_member_header(h);
  member.insert(member.end(), data.begin(), data.end());
  member.push_back(0);  // end mark
  return member;
}

// Pseudo-random bytes that do not repeat.
Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<std::uint8_t>(seed >> 23);
  }
  return b;
}

struct StreamCase {
  const char* name;
  StreamWriter (*make)();
};

// Length-code count 0: every symbol length is the one length-code symbol 3 (length 1), so
// literals 0x00 and 0x01 take one bit each.
StreamWriter length_code_single() {
  StreamWriter s;
  s.bits.put(16, 12);
  s.bits.put(5, 0);
  s.bits.put(5, 3);
  s.bits.put(9, 2);  // two symbol lengths, both length 1
  s.bits.put(4, 0);
  s.bits.put(4, 0);
  const unsigned pattern = 0b101100111000;
  for (unsigned i = 12; i-- > 0;) {
    s.bits.put(1, (pattern >> i) & 1u);
    s.out.push_back(static_cast<std::uint8_t>((pattern >> i) & 1u));
  }
  return s;
}

// Symbol-code count 0: one literal block, then a block in which every symbol is a match of
// 256 at distance value 0; 40 of them run past the first 8192-byte chunk.
StreamWriter symbol_code_single() {
  StreamWriter s;
  s.single_block(1, 'Z', 0);
  s.single_block(40, 256 + kMatch, 0);
  s.out.assign(1 + 40 * 256, 'Z');
  return s;
}

// A literal, then a match at distance value 0: one byte repeated.
StreamWriter distance_zero_run() {
  StreamWriter s;
  std::vector<std::uint8_t> symbols(510, 0);
  symbols['A'] = 1;
  symbols[10 + kMatch] = 1;
  s.block(3, symbols, {1, 1});
  s.literal('A');
  s.match(10, 0);
  s.literal('A');
  return s;
}

// Matches that cross the 8192-byte chunk boundary: one is cut by it and finished in the
// next chunk, another reaches back past window position 0 into the previous chunk.
StreamWriter across_chunks() {
  StreamWriter s;
  std::vector<std::uint8_t> symbols(510, 0);
  std::fill(symbols.begin(), symbols.begin() + 256, 9);
  symbols[100 + kMatch] = 2;
  symbols[256 + kMatch] = 2;
  std::vector<std::uint8_t> distances(14, 0);
  distances[13] = 1;
  distances[8] = 2;
  distances[0] = 2;
  const Bytes head = noise(8150, 7);
  s.block(static_cast<unsigned>(head.size() + 6), symbols, distances);
  for (std::uint8_t b : head) s.literal(b);
  s.match(100, 4999);  // 8150..8249: across the boundary
  s.match(256, 200);   // from the end of the first chunk
  s.match(256, 0);
  s.literal(0x42);
  s.literal(0x43);
  s.match(100, 8191);  // the farthest distance
  return s;
}

// Codes of every length 1..16: symbol codes past the 12-bit table and distance codes past
// the 8-bit table go through the overflow trees, and the length code itself has lengths
// up to 16 (sent with up to nine extra one bits).
StreamWriter long_codes() {
  StreamWriter s;
  std::vector<std::uint8_t> symbols(510, 0);
  for (unsigned i = 0; i < 16; ++i) symbols['a' + i] = static_cast<std::uint8_t>(i + 1);
  symbols[3 + kMatch] = 16;
  std::vector<std::uint8_t> distances(14);
  for (unsigned k = 0; k < 13; ++k) distances[k] = static_cast<std::uint8_t>(k + 1);
  distances[13] = 13;
  std::vector<std::uint8_t> length_code(19, 0);
  for (unsigned c = 2; c <= 16; ++c) length_code[c] = static_cast<std::uint8_t>(c - 1);
  length_code[17] = 16;
  length_code[18] = 16;
  const std::vector<unsigned> distance_values = {0,   1,   2,   3,    5,    9,    17,   33,   65,
                                                 130, 300, 600, 1500, 2500, 4095, 4096, 4500, 4900};
  s.block(static_cast<unsigned>(16 * 310 + distance_values.size()), symbols, distances,
          length_code);
  for (unsigned round = 0; round < 310; ++round) {
    for (unsigned i = 0; i < 16; ++i) s.literal(static_cast<std::uint8_t>('a' + (i + round) % 16));
  }
  for (unsigned d : distance_values) s.match(3, d);
  return s;
}

// Matches at the very start reach back into the zero-filled window, partly or wholly.
StreamWriter before_the_first_byte() {
  StreamWriter s;
  std::vector<std::uint8_t> symbols(510, 0);
  symbols['x'] = 2;
  symbols[5 + kMatch] = 2;
  symbols[8 + kMatch] = 2;
  symbols[40 + kMatch] = 2;
  std::vector<std::uint8_t> distances(14, 4);
  distances[0] = 3;
  distances[1] = 3;
  s.block(6, symbols, distances);
  s.match(5, 2);  // zeros only
  s.literal('x');
  s.match(8, 7);     // two zeros, then the bytes written so far
  s.match(40, 300);  // zeros, then the output again
  s.literal('x');
  s.match(40, 8191);
  return s;
}

// The output is expanded in pieces of 32 KB: matches of every kind of distance (a byte
// repeated, closer than eight bytes, farther) and of short and full lengths are cut by the
// ends of the first two pieces and finished in the next.
StreamWriter across_output_pieces() {
  StreamWriter s;
  std::vector<std::uint8_t> symbols(510, 0);
  std::fill(symbols.begin(), symbols.begin() + 256, 9);
  const unsigned lengths[] = {3, 4, 9, 16, 17, 100, 255, 256};
  for (unsigned l : lengths) symbols[l + kMatch] = 4;
  std::vector<std::uint8_t> distances(14, 4);
  distances[0] = 3;
  distances[1] = 3;
  const unsigned distance_values[] = {0, 1, 2, 3, 6, 7, 8, 15, 16, 300, 8191};
  const Bytes head = noise(32768 - 700, 11);
  std::vector<std::pair<unsigned, unsigned>> matches;
  std::size_t size = head.size();
  for (unsigned i = 0; size < 65536 + 1000; ++i) {
    const unsigned l = lengths[(i * 5) % 8];
    matches.emplace_back(l, distance_values[(i * 7) % 11]);
    size += l;
  }
  s.block(static_cast<unsigned>(head.size() + matches.size()), symbols, distances);
  for (std::uint8_t b : head) s.literal(b);
  for (const auto& [l, d] : matches) s.match(l, d);
  return s;
}

const StreamCase kStreamCases[] = {
    {"before_the_first_byte", before_the_first_byte},
    {"across_output_pieces", across_output_pieces},
    {"length_code_single", length_code_single},
    {"symbol_code_single", symbol_code_single},
    {"distance_zero_run", distance_zero_run},
    {"across_chunks", across_chunks},
    {"long_codes", long_codes},
};

TEST(DecoderTest, ExpandsHandMadeStreamsForLh4AndLh5) {
  for (const StreamCase& c : kStreamCases) {
    for (char method : {'4', '5'}) {
      SCOPED_TRACE(std::string(c.name) + " -lh" + method + "-");
      StreamWriter s = c.make();
      const std::uint16_t crc = crc16(s.out);
      Decoder decoder;
      const DecodeResult r = decoder.decode_member(
          make_member(method, s.bits.finish(), static_cast<std::uint32_t>(s.out.size()), crc));
      EXPECT_FALSE(r.fatal_message.has_value()) << *r.fatal_message;
      EXPECT_FALSE(r.unknown_method);
      EXPECT_EQ(r.method_code, static_cast<unsigned>(method));
      EXPECT_EQ(r.data, s.out);
      EXPECT_EQ(r.crc, crc);
      EXPECT_EQ(r.header.crc, crc);
    }
  }
}

TEST(DecoderTest, StoredMemberIsCopiedWhole) {
  const Bytes data = noise(20000, 3);
  Decoder decoder;
  const DecodeResult r = decoder.decode_member(make_member('0', data, 20000, crc16(data)));
  EXPECT_FALSE(r.fatal_message.has_value());
  EXPECT_EQ(r.data, data);
  EXPECT_EQ(r.crc, crc16(data));
}

TEST(DecoderTest, OriginalSizeZeroGivesNoData) {
  for (char method : {'0', '5'}) {
    Decoder decoder;
    const DecodeResult r = decoder.decode_member(make_member(method, {}, 0));
    EXPECT_FALSE(r.fatal_message.has_value()) << method;
    EXPECT_TRUE(r.data.empty()) << method;
    EXPECT_EQ(r.crc, 0) << method;
  }
}

// Past the compressed size the input gives zero bits; the bytes after the data in the member
// file are never read. Here 12 of the 15 symbols come from beyond the stream: zero bits
// decode as 'x', while the 0xFF bytes that follow would decode as matches.
TEST(DecoderTest, StreamIsBoundedByCompressedSize) {
  StreamWriter s;
  std::vector<std::uint8_t> symbols(510, 0);
  symbols['x'] = 1;
  symbols[4 + kMatch] = 1;
  s.block(15, symbols, {1, 1});
  for (int i = 0; i < 3; ++i) s.literal('x');
  Bytes member = make_member('5', s.bits.finish(), 15);
  member.pop_back();
  member.insert(member.end(), 16, 0xFF);
  Decoder decoder;
  const DecodeResult r = decoder.decode_member(member);
  EXPECT_FALSE(r.fatal_message.has_value());
  EXPECT_EQ(r.data, Bytes(15, 'x'));
}

TEST(DecoderTest, ShortStoredDataKeepsTheCompleteChunks) {
  const Bytes data = noise(17000, 5);
  Bytes member = make_member('0', data, 20000);
  member.pop_back();  // no end mark: the member file ends with the data
  Decoder decoder;
  const DecodeResult r = decoder.decode_member(member);
  ASSERT_EQ(r.fatal_message, std::optional<std::string>("Can't read"));
  EXPECT_EQ(r.data, Bytes(data.begin(), data.begin() + 16384));
  EXPECT_EQ(r.crc, crc16(r.data));
}

TEST(DecoderTest, UnknownMethodsGiveNoData) {
  struct Case {
    const char* method;
    unsigned code;
  };
  for (const Case& c : {Case{"-lh6-", 54}, Case{"-lh7-", 55}, Case{"-lh1-", 49}, Case{"-lh5x", 53},
                        Case{"-lz5-", 53}, Case{"-LH5-", 53}}) {
    SCOPED_TRACE(c.method);
    Bytes member = make_member('5', Bytes(10, 0xAA), 100);
    std::copy(c.method, c.method + 5, member.begin() + 2);
    update_header_sum(member);
    Decoder decoder;
    const DecodeResult r = decoder.decode_member(member);
    EXPECT_TRUE(r.unknown_method);
    EXPECT_EQ(r.method_code, c.code);
    EXPECT_TRUE(r.data.empty());
    EXPECT_FALSE(r.fatal_message.has_value());
  }
}

TEST(DecoderTest, MissingOrIncompleteMemberCannotBeRead) {
  // The last cut ends before the two zero bytes of the header: its sum still holds.
  const Bytes full = make_member('0', Bytes(4, 1), 4);
  const Bytes cases[] = {{}, {0x00, 0x19, 0x2D}, Bytes(full.begin(), full.begin() + 35)};
  for (const Bytes& member : cases) {
    Decoder decoder;
    const DecodeResult r = decoder.decode_member(member);
    EXPECT_EQ(r.fatal_message, std::optional<std::string>("Can't read")) << member.size();
    EXPECT_TRUE(r.data.empty());
  }
}

TEST(DecoderTest, HeaderSumMismatchIsFatalBeforeAnyOutput) {
  Bytes member = make_member('0', Bytes(4, 1), 4);
  member[1] = static_cast<std::uint8_t>(member[1] + 1);
  Decoder decoder;
  try {
    decoder.decode_member(member);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Header sum error");
  }
}

// Streams that no encoder writes. Each must stop with "Bad table", reading and writing
// nothing outside the decoder's tables (the sanitizer build checks that).
struct BadCase {
  const char* name;
  void (*write)(BitWriter&);
};

void put_single_length_code_and_symbols(BitWriter& w, unsigned length_symbol, unsigned count) {
  w.put(16, 1);
  w.put(5, 0);
  w.put(5, length_symbol);
  w.put(9, count);
}

const BadCase kBadCases[] = {
    {"block count 0", [](BitWriter& w) { w.put(16, 0); }},
    {"length-code count above 19", [](BitWriter& w) { w.put(16, 1).put(5, 20); }},
    {"single length-code symbol 19", [](BitWriter& w) { w.put(16, 1).put(5, 0).put(5, 19); }},
    {"length above 16",
     [](BitWriter& w) {
       w.put(16, 1).put(5, 1).put(3, 7);
       w.put(10, 0x3FF);  // ten more: 17
     }},
    {"length-code lengths not a prefix code",
     [](BitWriter& w) { w.put(16, 1).put(5, 2).put(3, 1).put(3, 2); }},
    {"symbol-code count above 510",
     [](BitWriter& w) { w.put(16, 1).put(5, 0).put(5, 0).put(9, 511); }},
    {"single symbol 510",
     [](BitWriter& w) { w.put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 510); }},
    {"zero run past the alphabet",
     [](BitWriter& w) {
       put_single_length_code_and_symbols(w, 2, 510);  // every length-code symbol is a run
       w.put(9, 511);                                  // of 531 zero lengths
     }},
    {"symbol lengths all zero", [](BitWriter& w) { put_single_length_code_and_symbols(w, 0, 9); }},
    // Four codes of length 1 sum to 2 x 65536, which a 16-bit sum would take for complete.
    {"symbol code over-full", [](BitWriter& w) { put_single_length_code_and_symbols(w, 3, 4); }},
    {"symbol code incomplete", [](BitWriter& w) { put_single_length_code_and_symbols(w, 4, 3); }},
    {"distance count above 14",
     [](BitWriter& w) {
       put_single_length_code_and_symbols(w, 0, 0);
       w.put(9, 'a').put(4, 15);
     }},
    {"single distance symbol 14",
     [](BitWriter& w) {
       put_single_length_code_and_symbols(w, 0, 0);
       w.put(9, 'a').put(4, 0).put(4, 14);
     }},
    {"empty stream", [](BitWriter&) {}},
};

TEST(DecoderTest, CorruptTablesAreBadTable) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    c.write(w);
    Decoder decoder;
    const DecodeResult r = decoder.decode_member(make_member('5', w.finish(), 50));
    EXPECT_EQ(r.fatal_message, std::optional<std::string>("Bad table"));
    EXPECT_TRUE(r.data.empty());
  }
}

// A bad block after the first chunk: the complete chunk stays, the rest is lost.
TEST(DecoderTest, BadTableKeepsTheCompleteChunksBeforeIt) {
  StreamWriter s;
  s.single_block(9000, 'q', 0);
  s.bits.put(16, 0);  // the next block claims 0 symbols
  Decoder decoder;
  const DecodeResult r = decoder.decode_member(make_member('5', s.bits.finish(), 12000));
  EXPECT_EQ(r.fatal_message, std::optional<std::string>("Bad table"));
  EXPECT_EQ(r.data, Bytes(8192, 'q'));
  EXPECT_EQ(r.crc, crc16(r.data));
}

// One Decoder serves a whole run: a member's result must not depend on the members decoded
// before it, not even for a stream that reaches back before its own first byte.
TEST(DecoderTest, ReusedDecoderGivesTheSameResults) {
  StreamWriter reach_back;
  reach_back.single_block(2, 256 + kMatch, 9);  // two matches reaching 256..511 bytes back
  const Bytes first = make_member('5', reach_back.bits.finish(), 512);
  StreamWriter other = across_chunks();
  const Bytes second =
      make_member('5', other.bits.finish(), static_cast<std::uint32_t>(other.out.size()));

  Decoder fresh;
  const DecodeResult expected = fresh.decode_member(first);
  EXPECT_EQ(expected.data, Bytes(512, 0));  // a new member's window starts zero-filled

  Decoder reused;
  EXPECT_EQ(reused.decode_member(second).data, other.out);
  EXPECT_EQ(reused.decode_member(first).data, expected.data);
  EXPECT_EQ(reused.decode_member(second).data, other.out);
}

}  // namespace
}  // namespace tolvan::lzh
