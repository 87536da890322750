#include "lzh/match_tree.h"

#include <bit>
#include <cstring>

namespace tolvan::lzh {

namespace {

// The index of the first byte in which two 8-byte words loaded from memory differ.
unsigned first_difference(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t d = x ^ y;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(d)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(d)) / 8;
  }
}

}  // namespace

MatchTree::MatchTree() : t_(std::make_unique<Tables>()) {}  // value-initialised: all zero

void MatchTree::reset_match_tree() {
  Tables& t = *t_;
  for (unsigned root = kRootBase; root < kRootBase + 256; ++root) {
    t.depth[root] = 1;
    t.pos[root] = 0;
  }
  std::fill(t.parent.begin() + kWindowSize, t.parent.end(), std::uint16_t{0});
  for (unsigned i = 1; i < kWindowSize - 1; ++i) t.next[i] = static_cast<std::uint16_t>(i + 1);
  t.next[kWindowSize - 1] = 0;
  free_node_ = 1;
  std::fill(t.next.begin() + kSlotBase, t.next.end(), std::uint16_t{0});
}

// Node 0 ends every chain.
unsigned MatchTree::find_child(unsigned q, unsigned c) {
  const Tables& t = *t_;
  unsigned r = t.next[slot_of(q, c)];
  while (r != 0 && t.parent[r] != q) r = t.next[r];
  return r;
}

void MatchTree::link_child(unsigned q, unsigned c, unsigned r) {
  Tables& t = *t_;
  const unsigned h = slot_of(q, c);
  const unsigned first = t.next[h];
  t.next[h] = static_cast<std::uint16_t>(r);
  t.prev[first] = static_cast<std::uint16_t>(r);
  t.prev[r] = static_cast<std::uint16_t>(h);
  t.next[r] = static_cast<std::uint16_t>(first);
  t.parent[r] = static_cast<std::uint16_t>(q);
  ++t.children[q];
}

// A new inner node of depth match_len between `old` and its parent, where the string at
// cur_pos leaves the edge; both go below it.
void MatchTree::split_edge(unsigned old) {
  Tables& t = *t_;
  const unsigned node = free_node_;
  free_node_ = t.next[node];
  t.children[node] = 0;
  const unsigned before = t.prev[old];
  t.prev[node] = static_cast<std::uint16_t>(before);
  t.next[before] = static_cast<std::uint16_t>(node);
  const unsigned after = t.next[old];
  t.next[node] = static_cast<std::uint16_t>(after);
  t.prev[after] = static_cast<std::uint16_t>(node);
  t.parent[node] = t.parent[old];
  t.depth[node] = static_cast<std::uint8_t>(match_len_);
  t.pos[node] = static_cast<std::uint16_t>(cur_pos_);
  link_child(node, t.window[match_pos_ + match_len_], old);
  link_child(node, t.window[cur_pos_ + match_len_], cur_pos_);
}

void MatchTree::insert_position() {
  Tables& t = *t_;
  const auto& window = t.window;
  unsigned q;
  unsigned r;
  if (match_len_ >= 4) {
    // The previous position matched at least 4 bytes at match_pos, so this one matches at
    // least match_len - 1 at match_pos + 1: start below that instead of at the root.
    --match_len_;
    r = (match_pos_ + 1) | kWindowSize;
    while ((q = t.parent[r]) == 0) r = t.next[r];  // follow replaced leaves
    while (t.depth[q] >= match_len_) {
      r = q;
      q = t.parent[q];
    }
    // Record cur_pos at q now and, lazily, at the ancestors still pending.
    unsigned up = q;
    while (t.pos[up] & kPending) {
      t.pos[up] = static_cast<std::uint16_t>(cur_pos_);
      up = t.parent[up];
    }
    if (up < kWindowSize) t.pos[up] = static_cast<std::uint16_t>(cur_pos_ | kPending);
  } else {
    q = window[cur_pos_] + kRootBase;
    const unsigned c = window[cur_pos_ + 1];
    r = find_child(q, c);
    if (r == 0) {
      link_child(q, c, cur_pos_);
      match_len_ = 1;
      return;
    }
    match_len_ = 2;
  }

  for (;;) {
    unsigned limit;
    if (r >= kWindowSize) {
      limit = kMaxMatch;
      match_pos_ = r;
    } else {
      limit = t.depth[r];
      match_pos_ = t.pos[r] & ~unsigned{kPending};
    }
    if (match_pos_ >= cur_pos_) match_pos_ -= kWindowSize;
    // Eight bytes at a time while eight fit below the limit (the window holds 256 bytes
    // past cur_pos, so no compare reads outside it), then byte by byte.
    const std::uint8_t* a = &window[cur_pos_];
    const std::uint8_t* b = &window[match_pos_];
    for (; match_len_ + 8 <= limit; match_len_ += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + match_len_, 8);
      std::memcpy(&y, b + match_len_, 8);
      if (x != y) {
        match_len_ += first_difference(x, y);
        split_edge(r);
        return;
      }
    }
    for (; match_len_ < limit; ++match_len_) {
      if (a[match_len_] != b[match_len_]) {
        split_edge(r);
        return;
      }
    }
    if (match_len_ >= kMaxMatch) break;
    t.pos[r] = static_cast<std::uint16_t>(cur_pos_);
    q = r;
    const unsigned c = a[match_len_];
    r = find_child(q, c);
    if (r == 0) {
      link_child(q, c, cur_pos_);
      return;
    }
    ++match_len_;
  }

  // A full-length match with leaf r: the new leaf takes r's place, and r points to it so
  // that the shortcut above can pass from r to the string that replaced it.
  const unsigned before = t.prev[r];
  t.prev[cur_pos_] = static_cast<std::uint16_t>(before);
  t.next[before] = static_cast<std::uint16_t>(cur_pos_);
  const unsigned after = t.next[r];
  t.next[cur_pos_] = static_cast<std::uint16_t>(after);
  t.prev[after] = static_cast<std::uint16_t>(cur_pos_);
  t.parent[cur_pos_] = static_cast<std::uint16_t>(q);
  t.parent[r] = 0;
  t.next[r] = static_cast<std::uint16_t>(cur_pos_);
}

// Takes the string leaving the window (leaf cur_pos) out of the tree. A parent left with one
// child is merged away; the newest position below it moves up to its ancestors.
void MatchTree::remove_position() {
  Tables& t = *t_;
  const unsigned leaf = cur_pos_;
  if (t.parent[leaf] == 0) return;
  {
    const unsigned before = t.prev[leaf];
    const unsigned after = t.next[leaf];
    t.next[before] = static_cast<std::uint16_t>(after);
    t.prev[after] = static_cast<std::uint16_t>(before);
  }
  const unsigned r = t.parent[leaf];
  t.parent[leaf] = 0;
  if (r >= kRootBase) return;
  if (static_cast<std::uint8_t>(--t.children[r]) > 1) return;

  const auto in_window = [this](unsigned p) { return p >= cur_pos_ ? p - kWindowSize : p; };
  const unsigned first = in_window(t.pos[r] & ~unsigned{kPending});
  unsigned newest = first;
  unsigned q = t.parent[r];
  unsigned u;
  while ((u = t.pos[q]) & kPending) {
    newest = std::max(newest, in_window(u & ~unsigned{kPending}));
    t.pos[q] = static_cast<std::uint16_t>(newest | kWindowSize);
    q = t.parent[q];
  }
  if (q < kWindowSize) {
    newest = std::max(newest, in_window(u));
    t.pos[q] = static_cast<std::uint16_t>(newest | kWindowSize | kPending);
  }

  const unsigned s = find_child(r, t.window[first + t.depth[r]]);
  {
    const unsigned before = t.prev[s];
    const unsigned after = t.next[s];
    t.next[before] = static_cast<std::uint16_t>(after);
    t.prev[after] = static_cast<std::uint16_t>(before);
  }
  const unsigned before = t.prev[r];
  t.next[before] = static_cast<std::uint16_t>(s);
  t.prev[s] = static_cast<std::uint16_t>(before);
  const unsigned after = t.next[r];
  t.prev[after] = static_cast<std::uint16_t>(s);
  t.next[s] = static_cast<std::uint16_t>(after);
  t.parent[s] = t.parent[r];
  t.parent[r] = 0;
  t.next[r] = static_cast<std::uint16_t>(free_node_);
  free_node_ = r;
}

}  // namespace tolvan::lzh
