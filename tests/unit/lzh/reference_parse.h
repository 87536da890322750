#pragma once
// A straightforward reference of the encoder's parse, for the differential test only: the
// match trie with the table layout as first written (12,528 hash slots at q + 16 c +
// 16384, children found by walking the slot's chain, byte-by-byte compares, separate arrays
// per field). The tool's MatchTree may lay out and search its tables any way it likes, but
// for every input and every window state it must give exactly these items.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"

namespace tolvan::lzh::reference {

struct Item {
  unsigned c, p;  // symbol (literal or length + 253) and distance value (0 for a literal)
  bool operator==(const Item&) const = default;
};

// What one call of the parse gave: the items and the sizes of the reads into the window.
struct Parse {
  std::vector<Item> items;
  std::vector<unsigned> reads;
};

class ReferenceParse {
 public:
  ReferenceParse();
  // The parse of one member, stopped once `stop_after` items are out, as a store request
  // stops it (0: a request set beforehand, so only the first read passes through the
  // window). The window is kept from call to call, as the tool keeps it between members.
  Parse parse(ByteView input, std::size_t stop_after = SIZE_MAX);

 private:
  static constexpr unsigned kWindowSize = 8192;
  static constexpr unsigned kMaxMatch = 256;
  static constexpr unsigned kRootBase = kWindowSize;
  static constexpr unsigned kSlotBase = 2 * kWindowSize;
  static constexpr unsigned kSlotCount = kRootBase + 256 + 16 * 255;
  static constexpr std::uint16_t kPending = 0x8000;

  struct Tables {
    std::array<std::uint8_t, 2 * kWindowSize + kMaxMatch> window;
    std::array<std::uint8_t, kRootBase + 256> depth;
    std::array<std::uint16_t, kRootBase + 256> children;
    std::array<std::uint16_t, kRootBase + 256> pos;
    std::array<std::uint16_t, 2 * kWindowSize> parent;
    std::array<std::uint16_t, 2 * kWindowSize> prev;
    std::array<std::uint16_t, kSlotBase + kSlotCount> next;
  };

  unsigned find_child(unsigned q, unsigned c);
  void link_child(unsigned q, unsigned c, unsigned r);
  void unlink(unsigned r);
  void replace_in_chain(unsigned old, unsigned r);
  void split_edge(unsigned old);
  void insert_position();
  void remove_position();
  unsigned read(unsigned at, unsigned max);
  void advance(Parse& out);

  std::unique_ptr<Tables> t_;
  ByteView input_;
  std::size_t read_at_ = 0;
  unsigned cur_pos_ = 0, match_len_ = 0, match_pos_ = 0, bytes_ahead_ = 0, free_node_ = 0;
};

}  // namespace tolvan::lzh::reference
