#pragma once
// The first half of the "-lh5-" encoder: an 8192-byte sliding window whose strings are kept
// in a trie, so that the longest earlier match (up to 256 bytes) of every position comes
// straight out of the tree, and the parse into literals and matches with a one-step lazy
// rule.
//
// Node numbers: 0 none (and the end of every child chain); 1..8191 inner nodes, taken from a
// free list; 8192 + b the root of the strings that begin with byte b; 8192..16383 the leaf
// of the string at that window position. Roots and leaves share numbers but not tables.
// Children hang in doubly linked chains headed by hash slots from 16384 on.
//
// The tables are obtained and zero-filled once per run. The tree is emptied for every member,
// the window never: the search may compare window bytes past the end of the input, so what
// earlier members left there decides between equal matches, the same way on every run.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "lzh/block_coder.h"

namespace tolvan::lzh {

class MatchTree {
 public:
  static constexpr unsigned kWindowSize = 8192;
  static constexpr unsigned kMaxMatch = 256;
  static constexpr unsigned kThreshold = 3;  // shortest match sent as a match
  static constexpr unsigned kWindowBytes = 2 * kWindowSize + kMaxMatch;
  static constexpr unsigned kFirstRead = kWindowSize + kMaxMatch;

  MatchTree();

  // Parses one input into items handed to `sink`:
  //   sink.note_input(n)       n more input bytes have been read into the window;
  //   sink.emit_item(c, p)     a literal c (p 0) or the length symbol c = length + 253 with
  //                            the distance value p = distance - 1;
  //   sink.store_requested()   true ends the parse early.
  // The input is read in the window's chunk pattern: up to 8448 bytes first, then up to 8192
  // each time the window slides (a progress dot each, when `show` is set).
  template <class Sink>
  void compress_stream(ByteView input, Sink& sink, bool show, EncodeEvents& events);

  ByteView window() const { return t_->window; }

 private:
  static constexpr unsigned kRootBase = kWindowSize;
  static constexpr unsigned kSlotBase = 2 * kWindowSize;
  // Children are found through 32,768 hash slots: a multiplicative hash of the parent with
  // the child byte XORed into its bits 7..14. For one parent the slot is thus one-to-one in
  // the child byte, so a chain never holds two children of the same parent, and chains stay
  // short (the tree has at most 16,640 nodes and leaves). Which slot holds a child cannot
  // change the tree, only how fast the child is found.
  static constexpr unsigned kSlotCount = 1u << 15;
  static constexpr std::uint16_t kPending = 0x8000;

  struct Tables {
    std::array<std::uint8_t, kWindowBytes> window;
    std::array<std::uint8_t, kRootBase + 256> depth;         // inner nodes, roots
    std::array<std::uint8_t, kRootBase + 256> children;      // inner nodes, roots; modulo 256
    std::array<std::uint16_t, kRootBase + 256> pos;          // inner nodes, roots; bit 15 pending
    std::array<std::uint16_t, 2 * kWindowSize> parent;       // inner nodes, leaves
    std::array<std::uint16_t, 2 * kWindowSize> prev;         // inner nodes, leaves
    std::array<std::uint16_t, kSlotBase + kSlotCount> next;  // inner nodes, leaves, hash slots
  };

  static unsigned slot_of(unsigned q, unsigned c) {
    return ((((q * 0x9E3779B1u) >> 17) ^ (c << 7)) & (kSlotCount - 1)) + kSlotBase;
  }

  void reset_match_tree();
  unsigned find_child(unsigned q, unsigned c);
  void link_child(unsigned q, unsigned c, unsigned r);
  void split_edge(unsigned old);
  void insert_position();
  void remove_position();

  template <class Sink>
  unsigned read_input(unsigned at, unsigned max, Sink& sink);
  template <class Sink>
  void advance_window(Sink& sink, bool show, EncodeEvents& events);

  std::unique_ptr<Tables> t_;
  ByteView input_;
  std::size_t read_at_ = 0;
  unsigned cur_pos_ = 0;
  unsigned match_len_ = 0;
  unsigned match_pos_ = 0;
  unsigned bytes_ahead_ = 0;
  unsigned free_node_ = 0;
};

template <class Sink>
unsigned MatchTree::read_input(unsigned at, unsigned max, Sink& sink) {
  const ByteView chunk = slice(input_, read_at_, max);
  if (!chunk.empty()) std::memcpy(&t_->window[at], chunk.data(), chunk.size());
  read_at_ += chunk.size();
  const auto n = static_cast<unsigned>(chunk.size());
  sink.note_input(n);
  return n;
}

template <class Sink>
void MatchTree::advance_window(Sink& sink, bool show, EncodeEvents& events) {
  --bytes_ahead_;
  if (++cur_pos_ == 2 * kWindowSize) {
    std::memmove(&t_->window[0], &t_->window[kWindowSize], kWindowSize + kMaxMatch);
    bytes_ahead_ += read_input(kWindowSize + kMaxMatch, kWindowSize, sink);
    cur_pos_ = kWindowSize;
    if (show) events.progress_dot();
  }
  remove_position();
  insert_position();
}

template <class Sink>
void MatchTree::compress_stream(ByteView input, Sink& sink, bool show, EncodeEvents& events) {
  reset_match_tree();
  input_ = input;
  read_at_ = 0;
  bytes_ahead_ = read_input(kWindowSize, kFirstRead, sink);
  match_len_ = 0;
  cur_pos_ = kWindowSize;
  insert_position();
  match_len_ = std::min(match_len_, bytes_ahead_);

  const auto& window = t_->window;
  while (bytes_ahead_ > 0 && !sink.store_requested()) {
    unsigned last_len = match_len_;
    const unsigned last_pos = match_pos_;
    advance_window(sink, show, events);
    match_len_ = std::min(match_len_, bytes_ahead_);
    // Lazy rule: a match is sent only if the next position offers no longer one.
    if (match_len_ > last_len || last_len < kThreshold) {
      sink.emit_item(window[cur_pos_ - 1], 0);
    } else {
      sink.emit_item(last_len + 256 - kThreshold, (cur_pos_ - last_pos - 2) & (kWindowSize - 1));
      while (--last_len > 0) advance_window(sink, show, events);
      match_len_ = std::min(match_len_, bytes_ahead_);
    }
  }
  input_ = {};
}

}  // namespace tolvan::lzh
