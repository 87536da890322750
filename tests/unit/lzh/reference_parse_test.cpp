// Differential test of the encoder's parse: the tool's match trie against the straightforward
// reference of the same parse (reference_parse.h), on a few hundred generated inputs, many
// members per run so that the window one member leaves is the window the next one starts
// from, with sizes at and around the window's read and slide edges. The member bytes of the
// whole run are pinned too, and every member must decode back to its input.

#include "unit/lzh/reference_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "lzh/match_tree.h"

namespace tolvan::lzh {
namespace {

using reference::Item;
using reference::Parse;

// Records the parse; asks for storing once `stop_after` items are out, as the block coder
// does when the output catches up with the input.
struct RecordingSink {
  Parse parse;
  std::size_t stop_after = SIZE_MAX;
  void note_input(unsigned n) { parse.reads.push_back(n); }
  void emit_item(unsigned c, unsigned p) { parse.items.push_back({c, p}); }
  bool store_requested() const { return parse.items.size() >= stop_after; }
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : x_(seed | 1) {}
  std::uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

  // Sizes at the edges that matter to the parse: the first read (8448), the slides (every
  // 8192 positions), the look-ahead (256) and the match limits (3, 256); otherwise anything.
  std::size_t size() {
    static const std::size_t edges[] = {0,     1,     2,     3,     4,     255,   256,
                                        257,   8191,  8192,  8193,  8447,  8448,  8449,
                                        8703,  8704,  16383, 16384, 16385, 16639, 16640,
                                        16641, 24575, 24576, 24577, 24831, 24832};
    if (below(3) == 0) return 1 + below(3000);
    if (below(4) == 0) return 1 + below(40000);
    return edges[below(sizeof(edges) / sizeof(edges[0]))];
  }

  // Pieces of several kinds: literal noise, runs (long matches and whole-length leaf
  // replacements), words (many short matches), copies from up to 9000 bytes back (matches at
  // and past the window's reach), and pieces of what earlier members held (matches against
  // the window an earlier member left).
  Bytes input(std::size_t size, const Bytes& earlier) {
    static const char* const words[] = {"option ",   "ROM ",     "BIOS ",    "image ",
                                        "checksum ", "\x55\xAA", "\xE8\x00", "\xFF\xFF\xFF\xFF",
                                        "\x00\x00"};
    Bytes out;
    const unsigned style = below(4);  // how often each kind comes
    while (out.size() < size) {
      switch ((below(8) + style) % 8) {
        case 0:
          for (unsigned n = 1 + below(64); n > 0; --n)
            out.push_back(static_cast<std::uint8_t>(next()));
          break;
        case 1:
          out.insert(out.end(), 1 + below(700),
                     static_cast<std::uint8_t>(below(3) == 0 ? 0 : next()));
          break;
        case 2:
        case 3:
        case 4: {
          const std::string_view w = words[below(9)];
          out.insert(out.end(), w.begin(), w.end());
          break;
        }
        case 5:
          if (out.size() > 16) {
            const std::size_t from =
                out.size() - 1 -
                below(static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - 1, 9000)));
            for (std::size_t n = 3 + below(300), k = 0; k < n; ++k) out.push_back(out[from + k]);
          }
          break;
        default:
          if (!earlier.empty()) {
            const std::size_t from = below(static_cast<std::uint32_t>(earlier.size()));
            const std::size_t n = std::min<std::size_t>(3 + below(400), earlier.size() - from);
            out.insert(out.end(), earlier.begin() + static_cast<std::ptrdiff_t>(from),
                       earlier.begin() + static_cast<std::ptrdiff_t>(from + n));
          }
          break;
      }
    }
    out.resize(size);
    return out;
  }

 private:
  std::uint32_t x_;
};

std::uint64_t fnv1a(std::uint64_t h, ByteView bytes) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

TEST(ReferenceParse, TrieGivesTheReferenceParseOverManyMembersAndWindowStates) {
  constexpr unsigned kRuns = 12;
  constexpr unsigned kMembersPerRun = 25;
  std::uint64_t members_hash = 0xcbf29ce484222325ull;
  unsigned members = 0;
  for (unsigned run = 0; run < kRuns; ++run) {
    Generator gen(0x51ED0000u + run);
    auto tree = std::make_unique<MatchTree>();
    auto ref = std::make_unique<reference::ReferenceParse>();
    Encoder encoder;  // its own window, fed the same inputs in the same order
    Decoder decoder;
    EncodeEvents events;
    Bytes earlier;
    for (unsigned m = 0; m < kMembersPerRun; ++m) {
      const Bytes input = gen.input(gen.size(), earlier);
      // Now and then a store request: set before the parse, or arriving during it.
      const bool store = gen.below(10) == 0;
      const std::size_t stop_after = store ? 0 : gen.below(10) == 0 ? gen.below(3000) : SIZE_MAX;
      const std::string what = "run " + std::to_string(run) + " member " + std::to_string(m) +
                               " (" + std::to_string(input.size()) + " bytes, stop after " +
                               std::to_string(stop_after) + ")";

      RecordingSink sink;
      sink.stop_after = stop_after;
      tree->compress_stream(input, sink, false, events);
      const Parse expected = ref->parse(input, stop_after);
      ASSERT_EQ(sink.parse.reads, expected.reads) << what;
      ASSERT_EQ(sink.parse.items.size(), expected.items.size()) << what;
      for (std::size_t i = 0; i < expected.items.size(); ++i) {
        ASSERT_EQ(sink.parse.items[i], expected.items[i]) << what << ", item " << i;
      }

      const EncodeRequest request{store ? ENCODE_STORE : 0u, "m.bin", "4000:0"};
      const EncodeResult r = encoder.encode_member(input, request, events);
      const DecodeResult d = decoder.decode_member(r.member_file);
      ASSERT_TRUE(d.data == input) << what;
      members_hash = fnv1a(members_hash, r.member_file);
      ++members;
      earlier = input;
    }
  }
  EXPECT_EQ(members, kRuns * kMembersPerRun);
  // The members of the whole run, as the encoder wrote them before its tables were reworked
  // for speed: any change in the parse or the bit stream shows here.
  EXPECT_EQ(members_hash, 0x4fe3059faf2dca33ull);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Real inputs: machine code (this test program itself, past its headers) and text (the
// project's sources, manual page and README, in name order).
std::vector<std::pair<std::string, Bytes>> real_inputs() {
  constexpr std::size_t kSize = 256 * 1024;
  std::vector<std::pair<std::string, Bytes>> out;
  Bytes code = read_file("/proc/self/exe");
  if (code.size() > 64 * 1024 + kSize) {
    out.emplace_back("code", Bytes(code.begin() + 64 * 1024, code.begin() + 64 * 1024 + kSize));
  }
  const std::filesystem::path root = std::filesystem::path(TOLVAN_TEST_DATA_DIR) / ".." / "..";
  std::vector<std::filesystem::path> files = {root / "README.md", root / "doc" / "tolvan.1"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "src")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  Bytes text;
  for (const auto& f : files) {
    const Bytes b = read_file(f);
    text.insert(text.end(), b.begin(), b.end());
    if (text.size() >= kSize) break;
  }
  text.resize(std::min(text.size(), kSize));
  out.emplace_back("text", std::move(text));
  return out;
}

// The same on real code and text: each input whole, then cut into members of many sizes, one
// after the other over one window, so long real repeats meet every window state and slide.
TEST(ReferenceParse, TrieGivesTheReferenceParseOnRealInputs) {
  auto tree = std::make_unique<MatchTree>();
  auto ref = std::make_unique<reference::ReferenceParse>();
  EncodeEvents events;
  Generator gen(0x7E57u);
  for (const auto& [name, input] : real_inputs()) {
    ASSERT_GT(input.size(), 100000u) << name;
    std::vector<ByteView> members = {ByteView(input)};
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::min(gen.size() + 1, input.size() - at);
      members.push_back(ByteView(input).subspan(at, n));
      at += n;
    }
    for (std::size_t m = 0; m < members.size(); ++m) {
      RecordingSink sink;
      tree->compress_stream(members[m], sink, false, events);
      const Parse expected = ref->parse(members[m]);
      ASSERT_EQ(sink.parse.reads, expected.reads) << name << " member " << m;
      ASSERT_TRUE(sink.parse.items == expected.items) << name << " member " << m;
    }
  }
}

}  // namespace
}  // namespace tolvan::lzh
