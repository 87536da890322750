/*
 * Parses input into literals and matches with a trie of the strings that start at recent window
 * positions. As parents, numbers below 8192 are inner nodes and 8192 to 8447 are roots, one per
 * first byte; as children, 8192 to 16383 are leaves named by position. parse resets the trie but
 * not the window, then advance moves one byte at a time: it drops the leaf 8192 positions old and
 * inserts the new one, which leaves the match found in match_len_ and match_pos_.
 */
#include "unit/lzh/reference_parse.h"

#include <algorithm>
#include <cstring>

namespace tolvan::lzh::reference {

ReferenceParse::ReferenceParse() : t_(std::make_unique<Tables>()) {}  // all zero

// Several parents can share a slot (q 17, c 0 and q 1, c 1), but one parent's children never do,
// so comparing the parent is enough. Entry 0 ends a chain; giving it parent q stops the walk
// there, and 0 means no child.
unsigned ReferenceParse::find_child(unsigned q, unsigned c) {
  Tables& t = *t_;
  unsigned r = t.next[q + 16 * c + kSlotBase];
  t.parent[0] = static_cast<std::uint16_t>(q);
  while (t.parent[r] != q) r = t.next[r];
  return r;
}

void ReferenceParse::link_child(unsigned q, unsigned c, unsigned r) {
  Tables& t = *t_;
  const unsigned h = q + 16 * c + kSlotBase;
  const unsigned first = t.next[h];
  t.next[h] = static_cast<std::uint16_t>(r);
  t.prev[first] = static_cast<std::uint16_t>(r);
  // The slot itself is the predecessor, so unlink needs no special case for the first entry.
  t.prev[r] = static_cast<std::uint16_t>(h);
  t.next[r] = static_cast<std::uint16_t>(first);
  t.parent[r] = static_cast<std::uint16_t>(q);
  ++t.children[q];
}

void ReferenceParse::unlink(unsigned r) {
  Tables& t = *t_;
  t.next[t.prev[r]] = t.next[r];
  t.prev[t.next[r]] = t.prev[r];
}

// r takes old's place in old's chain, with old's parent.
void ReferenceParse::replace_in_chain(unsigned old, unsigned r) {
  Tables& t = *t_;
  t.prev[r] = t.prev[old];
  t.next[t.prev[old]] = static_cast<std::uint16_t>(r);
  t.next[r] = t.next[old];
  t.prev[t.next[old]] = static_cast<std::uint16_t>(r);
  t.parent[r] = t.parent[old];
}

void ReferenceParse::split_edge(unsigned old) {
  Tables& t = *t_;
  const unsigned node = free_node_;
  free_node_ = t.next[node];
  t.children[node] = 0;
  // Must come before old is linked below, since link_child overwrites old's chain entries and
  // parent.
  replace_in_chain(old, node);
  t.depth[node] = static_cast<std::uint8_t>(match_len_);
  t.pos[node] = static_cast<std::uint16_t>(cur_pos_);
  link_child(node, t.window[match_pos_ + match_len_], old);
  link_child(node, t.window[cur_pos_ + match_len_], cur_pos_);
}

void ReferenceParse::insert_position() {
  Tables& t = *t_;
  unsigned q, r;
  // A match of 4 or more at the last position means this one matches at least one byte less, one
  // place further on, so the search starts there and not at the root.
  if (match_len_ >= 4) {
    --match_len_;
    r = (match_pos_ + 1) | kWindowSize;
    while ((q = t.parent[r]) == 0) r = t.next[r];
    while (t.depth[q] >= match_len_) {
      r = q;
      q = t.parent[q];
    }
    unsigned up = q;
    // A marked node loses its mark and passes the position up; the first unmarked one takes both
    // position and mark. Roots are never marked, which ends the climb.
    while (t.pos[up] & kPending) {
      t.pos[up] = static_cast<std::uint16_t>(cur_pos_);
      up = t.parent[up];
    }
    if (up < kWindowSize) t.pos[up] = static_cast<std::uint16_t>(cur_pos_ | kPending);
  } else {
    q = t.window[cur_pos_] + kRootBase;
    const unsigned c = t.window[cur_pos_ + 1];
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
    // Such a number is from the previous lap of the window: at 8200, leaf 16000 means 7808.
    if (match_pos_ >= cur_pos_) match_pos_ -= kWindowSize;
    for (; match_len_ < limit; ++match_len_) {
      if (t.window[cur_pos_ + match_len_] != t.window[match_pos_ + match_len_]) {
        split_edge(r);
        return;
      }
    }
    if (match_len_ >= kMaxMatch) break;
    t.pos[r] = static_cast<std::uint16_t>(cur_pos_);
    q = r;
    const unsigned c = t.window[cur_pos_ + match_len_];
    r = find_child(q, c);
    if (r == 0) {
      link_child(q, c, cur_pos_);
      return;
    }
    ++match_len_;
  }
  replace_in_chain(r, cur_pos_);
  t.parent[cur_pos_] = static_cast<std::uint16_t>(q);
  t.parent[r] = 0;
  t.next[r] = static_cast<std::uint16_t>(cur_pos_);
}

void ReferenceParse::remove_position() {
  Tables& t = *t_;
  const unsigned leaf = cur_pos_;
  if (t.parent[leaf] == 0) return;
  unlink(leaf);
  const unsigned r = t.parent[leaf];
  t.parent[leaf] = 0;
  if (r >= kRootBase) return;
  // With one child left the node no longer branches, so below the child takes its place and the
  // node goes back to the free list.
  if (--t.children[r] > 1) return;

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
  unlink(s);
  replace_in_chain(r, s);
  t.parent[r] = 0;
  t.next[r] = static_cast<std::uint16_t>(free_node_);
  free_node_ = r;
}

unsigned ReferenceParse::read(unsigned at, unsigned max) {
  const ByteView chunk = slice(input_, read_at_, max);
  if (!chunk.empty()) std::memcpy(&t_->window[at], chunk.data(), chunk.size());
  read_at_ += chunk.size();
  return static_cast<unsigned>(chunk.size());
}

void ReferenceParse::advance(Parse& out) {
  --bytes_ahead_;
  if (++cur_pos_ == 2 * kWindowSize) {
    // The trie needs no renumbering: a position moved down by 8192 still maps to the same leaf
    // through | kWindowSize.
    std::memmove(&t_->window[0], &t_->window[kWindowSize], kWindowSize + kMaxMatch);
    const unsigned n = read(kWindowSize + kMaxMatch, kWindowSize);
    out.reads.push_back(n);
    bytes_ahead_ += n;
    cur_pos_ = kWindowSize;
  }
  remove_position();
  insert_position();
}

Parse ReferenceParse::parse(ByteView input, std::size_t stop_after) {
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

  Parse out;
  input_ = input;
  read_at_ = 0;
  bytes_ahead_ = read(kWindowSize, kWindowSize + kMaxMatch);
  out.reads.push_back(bytes_ahead_);
  match_len_ = 0;
  cur_pos_ = kWindowSize;
  insert_position();
  // Compares can run past the end of the input into old window bytes, so the length is cut to what
  // is left.
  match_len_ = std::min(match_len_, bytes_ahead_);
  while (bytes_ahead_ > 0 && out.items.size() < stop_after) {
    unsigned last_len = match_len_;
    const unsigned last_pos = match_pos_;
    advance(out);
    match_len_ = std::min(match_len_, bytes_ahead_);
    // The match is held back one position: a longer one there turns this byte into a literal.
    if (match_len_ > last_len || last_len < 3) {
      out.items.push_back({t.window[cur_pos_ - 1], 0});
    } else {
      // The distance less one, from the string at cur_pos_ - 1. The mask covers a slide in
      // between: 8192 - 16000 - 2 becomes 382, for a distance of 383.
      out.items.push_back({last_len + 253, (cur_pos_ - last_pos - 2) & (kWindowSize - 1)});
      while (--last_len > 0) advance(out);
      match_len_ = std::min(match_len_, bytes_ahead_);
    }
  }
  input_ = {};
  return out;
}

}  // namespace tolvan::lzh::reference
