// Member writing: exact sizes, methods, ratios and header bytes; round trips through the
// decoder; and the member bytes pinned for a fixed run of inputs.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lzh/crc16.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "lzh/member_header.h"

namespace tolvan::lzh {
namespace {

struct RecordingEvents : EncodeEvents {
  int dots = 0;
  int too_deep = 0;
  void progress_dot() override { ++dots; }
  void code_too_deep() override { ++too_deep; }
};

std::uint32_t next_random(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(next_random(seed) >> 24);
  return out;
}

Bytes text_bytes(std::size_t n, std::uint32_t seed) {
  static const char* const words[] = {"the ",    "option ", "ROM ",   "image ",  "checksum ",
                                      "block, ", "BIOS ",   "flash ", "member ", "segment.\n"};
  Bytes out;
  while (out.size() < n) {
    const char* w = words[next_random(seed) % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// x86-ish: short instruction patterns with varying immediates and some tables.
Bytes code_bytes(std::size_t n, std::uint32_t seed) {
  static const Bytes ops[] = {{0xB8}, {0x89, 0xC3}, {0xE8}, {0x74},       {0xCD, 0x10},
                              {0x50}, {0x5B},       {0xC3}, {0x8B, 0x46}, {0x66, 0x0F, 0xB6}};
  Bytes out;
  while (out.size() < n) {
    const Bytes& op = ops[next_random(seed) % 10];
    out.insert(out.end(), op.begin(), op.end());
    const unsigned imm = next_random(seed) % 4;
    for (unsigned i = 0; i < imm; ++i)
      out.push_back(static_cast<std::uint8_t>(next_random(seed) & 0x3F));
  }
  out.resize(n);
  return out;
}

Bytes runs_bytes(std::size_t n) {
  Bytes out;
  std::uint8_t v = 0;
  while (out.size() < n) {
    out.insert(out.end(), 1 + (v * 37u) % 700, v);
    v = static_cast<std::uint8_t>(v + 1);
  }
  out.resize(n);
  return out;
}

EncodeRequest request(unsigned flags, std::string name = "test.bin",
                      std::string address = "4000:0") {
  return {flags, std::move(name), std::move(address)};
}

ByteView data_of(const EncodeResult& r) {
  const std::size_t start = std::size_t{r.member_file[0]} + 2;
  return ByteView(r.member_file).subspan(start, r.compressed_size);
}

TEST(EncodeMember, EqualBytesEmptyAndRandomInputs) {
  struct Case {
    const char* what;
    Bytes input;
    bool stored;
    std::uint32_t compressed;
    unsigned ratio;
  };
  const Case cases[] = {
      {"1000 equal bytes", Bytes(1000, 'a'), false, 13, 13},
      {"empty", {}, true, 0, 0},
      {"5000 random bytes", random_bytes(5000, 7), true, 5000, 1000},
  };
  for (const auto& t : cases) {
    Encoder encoder;
    RecordingEvents events;
    const EncodeResult r = encoder.encode_member(t.input, request(ENCODE_SHOW), events);
    EXPECT_EQ(r.stored, t.stored) << t.what;
    EXPECT_EQ(r.compressed_size, t.compressed) << t.what;
    EXPECT_EQ(r.original_size, t.input.size()) << t.what;
    EXPECT_EQ(r.ratio, t.ratio) << t.what;
    EXPECT_EQ(r.member_file.size(), 8u + 27 + t.compressed + 1) << t.what;
    EXPECT_EQ(r.member_file[5], t.stored ? '0' : '5') << t.what;
    if (t.stored) {
      EXPECT_EQ(Bytes(data_of(r).begin(), data_of(r).end()), t.input) << t.what;
    }
  }
}

TEST(EncodeMember, ThousandEqualBytesGiveThisStream) {
  // Count 5; length code {-, -, 1, 2, 2}; symbol lengths 'a' 2, 484 2, 509 1 in three zero
  // runs; distance code the single symbol 0; the five items; seven closing zero bits.
  Encoder encoder;
  RecordingEvents events;
  const EncodeResult r = encoder.encode_member(Bytes(1000, 'a'), request(ENCODE_SHOW), events);
  EXPECT_EQ(Bytes(data_of(r).begin(), data_of(r).end()),
            (Bytes{0x00, 0x05, 0x28, 0x04, 0x4B, 0xFC, 0x26, 0xEB, 0x76, 0x02, 0x40, 0x10, 0xC0}));
}

TEST(EncodeMember, HeaderBytes) {
  Encoder encoder;
  RecordingEvents events;
  const Bytes input = text_bytes(3000, 1);
  const EncodeResult r =
      encoder.encode_member(input, request(ENCODE_SHOW, "abc.rom", "4086:0"), events);
  const Bytes& m = r.member_file;
  ASSERT_FALSE(r.stored);
  ASSERT_EQ(m.size(), 34u + r.compressed_size + 1);
  EXPECT_EQ(m[0], 32);
  EXPECT_EQ(std::string(m.begin() + 2, m.begin() + 7), "-lh5-");
  EXPECT_EQ(get_u32(m, 7), r.compressed_size);
  EXPECT_EQ(get_u32(m, 11), 3000u);
  EXPECT_EQ(Bytes(m.begin() + 15, m.begin() + 22), (Bytes{0x00, 0x00, 0x86, 0x40, 0x20, 0x01, 7}));
  EXPECT_EQ(std::string(m.begin() + 22, m.begin() + 29), "abc.rom");
  EXPECT_EQ(get_u16(m, 29), crc16(input));
  EXPECT_EQ(Bytes(m.begin() + 31, m.begin() + 34), (Bytes{0x20, 0x00, 0x00}));
  EXPECT_EQ(m.back(), 0);                // end mark
  const auto h = read_member_header(m);  // the header sum holds
  ASSERT_TRUE(h.has_value());
  EXPECT_TRUE(h->crc_usable());
}

TEST(EncodeMember, LoadAddressTextIsParsedWhole) {
  // A text longer than nine characters keeps the colon: the segment is the last four digits
  // before it, as the add that asked for it expects.
  struct Case {
    const char* text;
    Bytes field;  // offsets 15..18
  };
  const Case cases[] = {{"F000:1A", {0x1A, 0x00, 0x00, 0xF0}},
                        {"123456789:0", {0x00, 0x00, 0x89, 0x67}}};
  for (const auto& t : cases) {
    Encoder encoder;
    RecordingEvents events;
    const EncodeResult r = encoder.encode_member(Bytes(5, 1), request(1, "x", t.text), events);
    EXPECT_EQ(Bytes(r.member_file.begin() + 15, r.member_file.begin() + 19), t.field) << t.text;
  }
}

TEST(EncodeMember, StoreFlagKeepsTheDataUnchanged) {
  for (const Bytes& input : {Bytes(1000, 'a'), text_bytes(20000, 2), Bytes{}}) {
    Encoder encoder;
    RecordingEvents events;
    const EncodeResult r =
        encoder.encode_member(input, request(ENCODE_SHOW | ENCODE_STORE), events);
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(r.member_file[5], '0');
    EXPECT_EQ(r.compressed_size, input.size());
    EXPECT_EQ(Bytes(data_of(r).begin(), data_of(r).end()), input);
    EXPECT_EQ(get_u16(r.member_file, 8 + 22), crc16(input));
    EXPECT_EQ(r.ratio, input.empty() ? 0u : 1000u);
  }
}

TEST(EncodeMember, ProgressDotPerWindowSlideWhenShowing) {
  struct Case {
    std::size_t size;
    unsigned flags;
    int dots;
  };
  const Case cases[] = {
      {8191, ENCODE_SHOW, 0},   {8192, ENCODE_SHOW, 1},
      {16383, ENCODE_SHOW, 1},  {16384, ENCODE_SHOW, 2},
      {20000, ENCODE_SHOW, 2},  {20000, 0, 0},
      {20000, ENCODE_STORE, 0}, {20000, ENCODE_SHOW | ENCODE_STORE, 0},
  };
  for (const auto& t : cases) {
    Encoder encoder;
    RecordingEvents events;
    encoder.encode_member(text_bytes(t.size, 3), request(t.flags), events);
    EXPECT_EQ(events.dots, t.dots) << t.size << " bytes, flags " << t.flags;
  }
}

TEST(EncodeMember, StoredNameUpTo230Characters) {
  Encoder encoder;
  RecordingEvents events;
  const EncodeResult r =
      encoder.encode_member(Bytes(10, 1), request(1, std::string(230, 'n')), events);
  EXPECT_EQ(r.member_file[0], 255);
  EXPECT_THROW(encoder.encode_member(Bytes(10, 1), request(1, std::string(231, 'n')), events),
               std::invalid_argument);
}

TEST(PackRatio, Table) {
  struct Case {
    std::uint32_t a, b, ratio;
  };
  const Case cases[] = {
      {13, 1000, 13},
      {0, 0, 0},
      {3, 0, 0},
      {5000, 5000, 1000},
      {2, 3, 667},   // rounded
      {1, 2000, 1},  // halves go up
      {453, 1000, 453},
      {500000000, 1000000000, 500},      // a too large at once: b divided three times
      {100000000, 1000000000, 100},      // a multiplied once, then b divided twice
      {4000000000u, 4000000000u, 1000},  // a + b / 2 still fits
      {4294967295u, 4294967295u, 1000},  // a + b / 2 overflows: both halved
      {4294967295u, 9, 0},               // b divided down to 0
  };
  for (const auto& t : cases) EXPECT_EQ(pack_ratio(t.a, t.b), t.ratio) << t.a << " / " << t.b;
}

void expect_round_trip(const EncodeResult& r, const Bytes& input, const std::string& what) {
  Decoder decoder;
  const DecodeResult d = decoder.decode_member(r.member_file);
  EXPECT_FALSE(d.fatal_message.has_value()) << what;
  EXPECT_TRUE(d.data == input) << what;
  EXPECT_EQ(d.crc, d.header.crc) << what;
  EXPECT_EQ(r.member_file.size(), d.header.data_offset() + d.header.compressed_size + 1) << what;
}

TEST(EncodeMember, RoundTrips) {
  struct Case {
    std::string what;
    Bytes input;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"runs", runs_bytes(70000)},
      {"text", text_bytes(50000, 4)},
      {"code", code_bytes(60000, 5)},
      {"random", random_bytes(30000, 6)},
      {"long text", text_bytes(300000, 8)},
  };
  for (std::size_t size : {8191u, 8192u, 8193u, 8448u, 8449u, 16383u, 16384u, 16385u, 16640u}) {
    cases.push_back({"code " + std::to_string(size), code_bytes(size, 9)});
  }
  // One encoder for all of them: its window carries over from member to member.
  Encoder encoder;
  for (const auto& t : cases) {
    RecordingEvents events;
    const EncodeResult r = encoder.encode_member(t.input, request(ENCODE_SHOW), events);
    expect_round_trip(r, t.input, t.what);
  }
}

// FNV-1a over the member files of a fixed run.
std::uint64_t fnv1a(const std::vector<Bytes>& files) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const Bytes& f : files) {
    for (std::uint8_t b : f) h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

TEST(EncodeMember, SameRunGivesTheSameMembers) {
  // How these bytes were trusted before being pinned: the 1000-byte stream above was checked
  // bit by bit against the block format; the trie's parse agrees with a brute-force search
  // (encoder_match_tree_test); lhasa accepts the members and gives the inputs back
  // (lhasa_interop_test); and a variant of the trie that records positions eagerly gave
  // exactly the nearest-match parse, so the only difference left is the intended lazy
  // recording of positions.
  const std::vector<Bytes> inputs = {text_bytes(40000, 11), code_bytes(30000, 12),
                                     runs_bytes(20000), text_bytes(9000, 13)};
  std::vector<Bytes> first_run, second_run;
  for (auto* run : {&first_run, &second_run}) {
    Encoder encoder;
    RecordingEvents events;
    for (const Bytes& input : inputs) {
      run->push_back(encoder.encode_member(input, request(ENCODE_SHOW), events).member_file);
    }
  }
  EXPECT_EQ(first_run, second_run);
  EXPECT_EQ(fnv1a(first_run), 0x0ae45491bd91365aull);
}

}  // namespace
}  // namespace tolvan::lzh
