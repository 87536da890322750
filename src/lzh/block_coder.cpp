#include "lzh/block_coder.h"

#include <algorithm>
#include <bit>

namespace tolvan::lzh {

namespace {

// Length-code symbols: 0 one zero length, 1 a run of 3..18 zero lengths (4 more bits),
// 2 a run of 20..531 zero lengths (9 more bits), k + 2 the length k.
constexpr unsigned kRunShort = 0, kRunMedium = 1, kRunLong = 2;

unsigned used_length_count(std::span<const std::uint8_t> len, unsigned n) {
  while (n > 0 && len[n - 1] == 0) --n;
  return n;
}

}  // namespace

// ---- CodeBuilder ----------------------------------------------------------------------

unsigned CodeBuilder::build_code(unsigned n, std::span<std::uint32_t> freq,
                                 std::span<std::uint8_t> len, std::span<std::uint16_t> code,
                                 EncodeEvents& events) {
  n_ = n;
  freq_ = freq.data();
  heap_size_ = 0;
  heap_[1] = 0;
  for (unsigned i = 0; i < n; ++i) {
    len[i] = 0;
    if (freq[i] != 0) heap_[++heap_size_] = static_cast<std::uint16_t>(i);
  }
  if (heap_size_ < 2) {
    code[heap_[1]] = 0;
    return heap_[1];
  }
  for (unsigned i = heap_size_ / 2; i >= 1; --i) sift_down(i);

  // Merge the two least frequent nodes until one is left. The symbols come off the heap in
  // increasing frequency; that order decides who gets the longer codes.
  leaf_count_ = 0;
  unsigned next_node = n;
  unsigned k = 0;
  do {
    const unsigned i = heap_[1];
    if (i < n) leaf_order_[leaf_count_++] = static_cast<std::uint16_t>(i);
    heap_[1] = heap_[heap_size_--];
    sift_down(1);
    const unsigned j = heap_[1];
    if (j < n) leaf_order_[leaf_count_++] = static_cast<std::uint16_t>(j);
    k = next_node++;
    freq[k] = freq[i] + freq[j];
    heap_[1] = static_cast<std::uint16_t>(k);
    sift_down(1);
    zero_child_[k] = static_cast<std::uint16_t>(i);
    one_child_[k] = static_cast<std::uint16_t>(j);
  } while (heap_size_ > 1);

  count_depths(k);
  limit_lengths(events);
  // Hand out the lengths: the least frequent symbols get the longest codes.
  unsigned at = 0;
  for (unsigned length = kMaxCodeLength; length >= 1; --length) {
    for (unsigned c = 0; c < depth_count_[length]; ++c) {
      len[leaf_order_[at++]] = static_cast<std::uint8_t>(length);
    }
  }
  assign_codes(len, code);
  return k;
}

// Ties keep the left child and stop the descent, so the heap order is fixed by the
// frequencies alone.
void CodeBuilder::sift_down(unsigned i) {
  const unsigned k = heap_[i];
  unsigned j;
  while ((j = 2 * i) <= heap_size_) {
    if (j < heap_size_ && freq_[heap_[j]] > freq_[heap_[j + 1]]) ++j;
    if (freq_[k] <= freq_[heap_[j]]) break;
    heap_[i] = heap_[j];
    i = j;
  }
  heap_[i] = static_cast<std::uint16_t>(k);
}

// Leaves per depth, depths beyond 16 counted as 16. Children always have smaller numbers
// than their parent, so walking the inner nodes downward visits every parent first.
void CodeBuilder::count_depths(unsigned root) {
  depth_count_.fill(0);
  node_depth_[root] = 0;
  for (unsigned k = root; k >= n_; --k) {
    const unsigned d = node_depth_[k] + 1u;
    for (const unsigned child : {unsigned{zero_child_[k]}, unsigned{one_child_[k]}}) {
      if (child < n_) {
        ++depth_count_[std::min(d, kMaxCodeLength)];
      } else {
        node_depth_[child] = static_cast<std::uint16_t>(d);
      }
    }
  }
}

// The code space used, in units of 2^-16, in 16-bit arithmetic: a complete code gives
// 65536, that is 0. Leaves cut back to 16 bits overfill it; each step moves one leaf from the
// deepest shorter length down one level, which removes one unit of excess.
void CodeBuilder::limit_lengths(EncodeEvents& events) {
  std::uint16_t sum = 0;
  for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
    sum = static_cast<std::uint16_t>(sum + (depth_count_[length] << (kMaxCodeLength - length)));
  }
  while (sum != 0) {
    events.code_too_deep();
    --depth_count_[kMaxCodeLength];
    for (unsigned length = kMaxCodeLength - 1; length >= 1; --length) {
      if (depth_count_[length] != 0) {
        --depth_count_[length];
        depth_count_[length + 1] = static_cast<std::uint16_t>(depth_count_[length + 1] + 2);
        break;
      }
    }
    --sum;
  }
}

// Canonical code words: shorter codes first, increasing symbol order within a length.
void CodeBuilder::assign_codes(std::span<const std::uint8_t> len,
                               std::span<std::uint16_t> code) const {
  std::array<std::uint16_t, kMaxCodeLength + 2> start{};
  for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
    start[length + 1] = static_cast<std::uint16_t>((start[length] + depth_count_[length]) << 1);
  }
  for (unsigned i = 0; i < n_; ++i) {
    if (len[i] != 0) code[i] = start[len[i]]++;
  }
}

// ---- BlockCoder -----------------------------------------------------------------------

void BlockCoder::begin_output(Bytes& out, EncodeEvents& events) {
  out_ = &out;
  events_ = &events;
  compressed_size_ = 0;
  original_size_ = 0;
  buffer_[0] = 0;
  std::fill_n(symbol_freq_.begin(), kSymbolCount, 0u);
  std::fill_n(distance_freq_.begin(), kDistanceCount, 0u);
  fill_pos_ = 0;
  flag_bit_ = 0;
  bits_ = 0;
  bit_count_ = 0;
}

void BlockCoder::end_output() {
  if (store_request_) return;
  flush_block();
  write_bits(7, 0);
}

void BlockCoder::flush_block() {
  unsigned root =
      builder_.build_code(kSymbolCount, symbol_freq_, symbol_len_, symbol_code_, *events_);
  const unsigned count = symbol_freq_[root];
  write_bits(16, count);
  if (root >= kSymbolCount) {
    count_length_freqs();
    root = builder_.build_code(kLengthCodeCount, length_freq_, aux_len_, aux_code_, *events_);
    if (root >= kLengthCodeCount) {
      write_aux_lengths(kLengthCodeCount, 5, 3);
    } else {
      write_bits(5, 0);
      write_bits(5, root);
    }
    write_symbol_lengths();
  } else {
    // One symbol only: an empty length code and the symbol itself; it then takes no bits.
    write_bits(5, 0);
    write_bits(5, 0);
    write_bits(9, 0);
    write_bits(9, root);
  }
  root = builder_.build_code(kDistanceCount, distance_freq_, aux_len_, aux_code_, *events_);
  if (root >= kDistanceCount) {
    write_aux_lengths(kDistanceCount, 4, 0);
  } else {
    write_bits(4, 0);
    write_bits(4, root);
  }

  write_items(count);
  if (store_request_) return;
  std::fill_n(symbol_freq_.begin(), kSymbolCount, 0u);
  std::fill_n(distance_freq_.begin(), kDistanceCount, 0u);
}

// The items of a block. Their bits gather in a local 64-bit word, and each full 32 bits go
// out at once (at most 31 bits wait, plus 16 for a symbol code or 28 for a distance). Bytes
// go out under the same rule as in drain(): the store request is set at the first byte
// that would not be below the input read so far.
void BlockCoder::write_items(unsigned count) {
  std::uint64_t acc = bits_;
  unsigned n = bit_count_;
  const auto put = [&](unsigned length, unsigned x) {
    acc = (acc << length) | x;
    n += length;
  };
  const auto spill = [&] {
    if (n < 32) return;
    n -= 32;
    const auto word = static_cast<std::uint32_t>(acc >> n);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
        static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    if (original_size_ - compressed_size_ >= 4) {
      out_->insert(out_->end(), bytes, bytes + 4);
      compressed_size_ += 4;
    } else {
      for (const std::uint8_t b : bytes) put_byte(b);
    }
  };
  unsigned pos = 0;
  unsigned flags = 0;
  for (unsigned i = 0; i < count && !store_request_; ++i) {
    if (i % 8 == 0) {
      flags = buffer_[pos++];
    } else {
      flags <<= 1;
    }
    if ((flags & 0x80) == 0) {
      const unsigned c = buffer_[pos++];
      put(symbol_len_[c], symbol_code_[c]);
      spill();
      continue;
    }
    const unsigned c = buffer_[pos] + 256u;
    const unsigned p = (unsigned{buffer_[pos + 1]} << 8) | buffer_[pos + 2];
    pos += 3;
    put(symbol_len_[c], symbol_code_[c]);
    spill();
    // Distance symbol k is the bit count of p; the bits below its top bit follow.
    const unsigned k = static_cast<unsigned>(std::bit_width(p));
    put(aux_len_[k], aux_code_[k]);
    if (k > 1) put(k - 1, p & ((1u << (k - 1)) - 1u));
    spill();
  }
  bits_ = acc;
  bit_count_ = n;
  drain();
}

void BlockCoder::put_byte(unsigned b) {
  if (compressed_size_ < original_size_) {
    out_->push_back(static_cast<std::uint8_t>(b));
    ++compressed_size_;
  } else {
    store_request_ = true;
  }
}

// Writes the complete bytes waiting, oldest first. Each byte goes out only while the output
// is below the input read so far (so it never passes it); that count does not change while
// a block is written, so the bytes that fit can go out in one piece.
void BlockCoder::drain() {
  unsigned n = bit_count_ >> 3;
  if (n == 0) return;
  if (original_size_ - compressed_size_ >= n) {
    compressed_size_ += n;
    bit_count_ &= 7;
    const std::uint64_t whole = bits_ >> bit_count_;
    while (n-- > 0) out_->push_back(static_cast<std::uint8_t>(whole >> (8 * n)));
    return;
  }
  while (bit_count_ >= 8) {
    bit_count_ -= 8;
    put_byte(static_cast<std::uint8_t>(bits_ >> bit_count_));
  }
}

void BlockCoder::write_bits(unsigned n, unsigned x) {
  bits_ = (bits_ << n) | (x & ((1u << n) - 1u));
  bit_count_ += n;
  drain();
}

// Lengths of the length code or the distance code: up to the last one in use, 3 bits each
// up to 6, longer ones as a run of ones closed by a zero. With `special` 3 (the length code)
// a 2-bit count of zero lengths at positions 3..5 follows position 2; 0 means none.
void BlockCoder::write_aux_lengths(unsigned n, unsigned width, unsigned special) {
  n = used_length_count(aux_len_, n);
  write_bits(width, n);
  unsigned i = 0;
  while (i < n) {
    const unsigned k = aux_len_[i++];
    if (k <= 6) {
      write_bits(3, k);
    } else {
      write_bits(k - 3, (1u << (k - 3)) - 2);
    }
    if (i == special) {
      while (i < 6 && aux_len_[i] == 0) ++i;
      write_bits(2, (i - 3) & 3);
    }
  }
}

// Walks the symbol lengths up to the last non-zero one as length-code items: a length k is
// symbol k + 2; a run of r zero lengths is r times symbol 0 (r <= 2), symbol 1 with r - 3
// in 4 bits (3..18), symbol 0 then symbol 1 with 15 (19), or symbol 2 with r - 20 in 9
// bits (20 and more). `item` (symbol, extra bit count, extra value) gets each in order.
namespace {

template <class Item>
void for_each_length_item(std::span<const std::uint8_t> lengths, unsigned n, Item&& item) {
  unsigned i = 0;
  while (i < n) {
    const unsigned k = lengths[i++];
    if (k != 0) {
      item(k + 2, 0, 0);
      continue;
    }
    unsigned run = 1;
    while (i < n && lengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (unsigned r = 0; r < run; ++r) item(kRunShort, 0, 0);
    } else if (run <= 18) {
      item(kRunMedium, 4, run - 3);
    } else if (run == 19) {
      item(kRunShort, 0, 0);
      item(kRunMedium, 4, 15);
    } else {
      item(kRunLong, 9, run - 20);
    }
  }
}

}  // namespace

void BlockCoder::count_length_freqs() {
  std::fill_n(length_freq_.begin(), kLengthCodeCount, 0u);
  const unsigned n = used_length_count(symbol_len_, kSymbolCount);
  for_each_length_item(symbol_len_, n,
                       [this](unsigned symbol, unsigned, unsigned) { ++length_freq_[symbol]; });
}

void BlockCoder::write_symbol_lengths() {
  const unsigned n = used_length_count(symbol_len_, kSymbolCount);
  write_bits(9, n);
  for_each_length_item(symbol_len_, n, [this](unsigned symbol, unsigned bits, unsigned value) {
    write_bits(aux_len_[symbol], aux_code_[symbol]);
    if (bits != 0) write_bits(bits, value);
  });
}

}  // namespace tolvan::lzh
