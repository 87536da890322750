// Match search and parse tests: the items of small inputs, and a cross-check of the trie
// against a brute-force longest-match search over the same window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lzh/match_tree.h"

namespace tolvan::lzh {
namespace {

struct Item {
  unsigned c, p;
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << "(" << i.c << "," << i.p << ")";
}

struct RecordingSink {
  std::vector<Item> items;
  std::vector<unsigned> reads;
  bool stop = false;
  void note_input(unsigned n) { reads.push_back(n); }
  void emit_item(unsigned c, unsigned p) { items.push_back({c, p}); }
  bool store_requested() const { return stop; }
};

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

std::vector<Item> literals(const std::string& s) {
  std::vector<Item> out;
  for (char ch : s) out.push_back({static_cast<unsigned char>(ch), 0});
  return out;
}

// Items turned back into bytes; a distance that reaches before the start fails the test.
Bytes replay(const std::vector<Item>& items) {
  Bytes out;
  for (const auto& item : items) {
    if (item.c < 256) {
      out.push_back(static_cast<std::uint8_t>(item.c));
      continue;
    }
    const std::size_t distance = item.p + 1u;
    EXPECT_LE(distance, out.size());
    if (distance > out.size()) return out;
    for (unsigned k = 0; k < item.c - 253; ++k) out.push_back(out[out.size() - distance]);
  }
  return out;
}

std::vector<Item> parse(ByteView input, MatchTree& tree) {
  RecordingSink sink;
  EncodeEvents events;
  tree.compress_stream(input, sink, false, events);
  return sink.items;
}

TEST(MatchTree, ItemsOfSmallInputs) {
  struct Case {
    std::string input;
    std::vector<Item> items;
  };
  auto with = [](std::vector<Item> a, std::vector<Item> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"", {}},
      {"a", literals("a")},
      // 1000 equal bytes: one literal, then matches at distance 1 (value 0).
      {std::string(1000, 'a'), {{'a', 0}, {509, 0}, {509, 0}, {509, 0}, {484, 0}}},
      // Equal candidates at distances 5 and 10: the nearer one is taken.
      {"abcdXabcdYabcd",
       with(literals("abcdX"), with({{257, 4}}, with(literals("Y"), {{257, 4}})))},
      // Lazy rule: "bcde" one position later is longer than "abc", so 'a' goes as a literal.
      {"abcxbcdeabcde", with(literals("abcxbcdea"), {{257, 4}})},
      // "bcd" at 5 is sent as a match of 3; at 9 "abcd" is kept although "bcde" one
      // position later is as long.
      {"abcdxbcdeabcde",
       with(literals("abcdx"),
            with({{256, 3}}, with(literals("e"), with({{257, 8}}, literals("e")))))},
      // Near the end the length is cut to the bytes left; below 3 it becomes literals.
      {"abcabc", with(literals("abc"), {{256, 2}})},
      {"abcab", literals("abcab")},
  };
  for (const auto& t : cases) {
    MatchTree tree;
    EXPECT_EQ(parse(bytes_of(t.input), tree), t.items) << t.input.substr(0, 20);
  }
}

TEST(MatchTree, ReadsInTheChunksOfTheWindow) {
  struct Case {
    std::size_t size;
    bool stop_before;
    std::vector<unsigned> reads;
  };
  const Case cases[] = {
      {0, false, {0}},          {100, false, {100}},
      {8448, false, {8448, 0}}, {20000, false, {8448, 8192, 3360}},
      {20000, true, {8448}},  // storing asked for: only the first read
  };
  for (const auto& t : cases) {
    MatchTree tree;
    RecordingSink sink;
    sink.stop = t.stop_before;
    EncodeEvents events;
    const Bytes input(t.size, 7);
    tree.compress_stream(input, sink, false, events);
    EXPECT_EQ(sink.reads, t.reads) << t.size;
    if (t.stop_before) {
      EXPECT_TRUE(sink.items.empty());
    }
  }
}

// Longest match over the same window, the nearest one among equals, with the same lazy
// parse. The trie records positions lazily, so its distances may differ; the symbols
// (literals and lengths) may not.
std::vector<unsigned> brute_force_symbols(ByteView input, ByteView window_before) {
  std::vector<std::uint8_t> w(window_before.begin(), window_before.end());
  std::size_t read_at = 0;
  auto read = [&](unsigned at, unsigned max) {
    const ByteView chunk = slice(input, read_at, max);
    std::copy(chunk.begin(), chunk.end(), w.begin() + at);
    read_at += chunk.size();
    return static_cast<unsigned>(chunk.size());
  };
  unsigned cur = 8192, len = 0, inserted = 0;
  unsigned ahead = read(8192, 8448);
  // A match shorter than 3 sends the same symbols as none, so only earlier positions with
  // the same first three bytes need comparing (all of them for the last two positions).
  std::unordered_map<std::uint32_t, std::vector<unsigned>> earlier;
  auto find = [&] {
    const unsigned at = inserted++;  // position in the input
    const unsigned lowest = at - std::min(at, 8191u);
    len = 0;
    auto try_match = [&](unsigned from) {
      const unsigned j = cur - (at - from);
      if (w[j + len] != w[cur + len]) return;  // cannot be longer than the best so far
      unsigned l = 0;
      while (l < 256 && w[cur + l] == w[j + l]) ++l;
      len = std::max(len, l);
    };
    if (at + 3 > input.size()) {
      for (unsigned from = lowest; from < at; ++from) try_match(from);
      return;
    }
    auto& same =
        earlier[(unsigned{input[at]} << 16) | (unsigned{input[at + 1]} << 8) | input[at + 2]];
    for (auto it = same.rbegin(); it != same.rend() && *it >= lowest && len < 256; ++it) {
      try_match(*it);
    }
    same.push_back(at);
  };
  auto advance = [&] {
    --ahead;
    if (++cur == 16384) {
      std::memmove(w.data(), w.data() + 8192, 8448);
      ahead += read(8448, 8192);
      cur = 8192;
    }
    find();
  };
  std::vector<unsigned> out;
  find();
  len = std::min(len, ahead);
  while (ahead > 0) {
    unsigned last = len;
    advance();
    len = std::min(len, ahead);
    if (len > last || last < 3) {
      out.push_back(w[cur - 1]);
    } else {
      out.push_back(last + 253);
      while (--last > 0) advance();
      len = std::min(len, ahead);
    }
  }
  return out;
}

Bytes mixed_input(std::size_t size, unsigned seed) {
  // Words, runs and copies of earlier stretches: plenty of matches of every length.
  static const char* const words[] = {"mov ",  "eax",   ", [",  "bx+si", "]\n",
                                      "push ", "call ", "0x40", "ret\n", "int 10h\n"};
  Bytes out;
  std::uint32_t x = seed;
  auto next = [&] { return x = x * 1103515245u + 12345u, x >> 16; };
  while (out.size() < size) {
    const unsigned kind = next() % 8;
    if (kind < 4) {
      const char* word = words[next() % 10];
      out.insert(out.end(), word, word + std::strlen(word));
    } else if (kind == 4) {
      out.insert(out.end(), 1 + next() % 300, static_cast<std::uint8_t>(next()));
    } else if (kind == 5) {
      out.push_back(static_cast<std::uint8_t>(next()));
    } else if (out.size() > 300) {
      const std::size_t from =
          out.size() - 1 - next() % std::min<std::size_t>(out.size() - 1, 9000);
      const std::size_t n = 1 + next() % 280;
      for (std::size_t k = 0; k < n; ++k) out.push_back(out[from + k]);
    }
  }
  out.resize(size);
  return out;
}

TEST(MatchTree, AgreesWithBruteForceAndItsMatchesReplayTheInput) {
  auto tree = std::make_unique<MatchTree>();
  // One tree for all: later inputs run over the window the earlier ones left.
  for (const auto& [size, seed] : {std::pair{20000u, 1u}, {12000u, 2u}, {17000u, 3u}}) {
    const Bytes input = mixed_input(size, seed);
    const Bytes window_before(tree->window().begin(), tree->window().end());
    const std::vector<Item> items = parse(input, *tree);
    std::vector<unsigned> symbols;
    for (const auto& i : items) symbols.push_back(i.c);
    EXPECT_EQ(replay(items), input) << "seed " << seed;
    EXPECT_EQ(symbols, brute_force_symbols(input, window_before)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tolvan::lzh
