#pragma once
// The second half of the "-lh5-" encoder: collects literals and matches in a block buffer,
// fits three Huffman codes to each block (symbols, the code the symbol lengths are sent in,
// distances) and writes the block as a bit stream. The store decision is made byte by byte:
// a byte goes out only while the compressed size is below the bytes of input read so far,
// otherwise the store request is set and the member is stored instead.

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace tolvan::lzh {

// Receives the progress dots ('.' per window slide when showing) and the "17" diagnostics of
// limit_lengths; the shell prints them on standard error.
struct EncodeEvents {
  virtual ~EncodeEvents() = default;
  virtual void progress_dot() {}
  virtual void code_too_deep() {}
};

constexpr unsigned kSymbolCount = 510;     // literals 0..255, match lengths 3..256 as 256..509
constexpr unsigned kDistanceCount = 14;    // number of significant bits of a distance value
constexpr unsigned kLengthCodeCount = 19;  // the code the symbol lengths are sent in
constexpr unsigned kMaxCodeLength = 16;

// Builds length-limited canonical Huffman codes. The heap, the leaf order and the tree live
// here so that building a code allocates nothing.
class CodeBuilder {
 public:
  // Code for symbols 0..n-1 with the frequencies freq[0..n-1]. `freq` must hold 2n-1 entries:
  // the inner nodes n, n+1, ... get their frequencies there. Fills len[0..n-1] and the code
  // words of the symbols that occur. Returns the root: the only symbol (or 0) when fewer than
  // two symbols occur, else the number of the last inner node (n or more). Each step that
  // pulls a too deep code back to 16 bits is reported as events.code_too_deep().
  unsigned build_code(unsigned n, std::span<std::uint32_t> freq, std::span<std::uint8_t> len,
                      std::span<std::uint16_t> code, EncodeEvents& events);

 private:
  static constexpr unsigned kMaxNodes = 2 * kSymbolCount - 1;

  void sift_down(unsigned i);
  void count_depths(unsigned root);
  void limit_lengths(EncodeEvents& events);
  void assign_codes(std::span<const std::uint8_t> len, std::span<std::uint16_t> code) const;

  unsigned n_ = 0;
  const std::uint32_t* freq_ = nullptr;
  std::array<std::uint16_t, kSymbolCount + 1> heap_{};  // used from index 1
  unsigned heap_size_ = 0;
  std::array<std::uint16_t, kMaxNodes> zero_child_{};
  std::array<std::uint16_t, kMaxNodes> one_child_{};
  std::array<std::uint16_t, kMaxNodes> node_depth_{};
  std::array<std::uint16_t, kSymbolCount> leaf_order_{};  // least frequent first
  unsigned leaf_count_ = 0;
  std::array<std::uint16_t, kMaxCodeLength + 1> depth_count_{};  // leaves per length 1..16
};

class BlockCoder {
 public:
  static constexpr unsigned kBufferSize = 16384;
  // A new group of eight items starts a new block at or beyond this buffer position: a group
  // takes at most 25 bytes.
  static constexpr unsigned kFlushAt = kBufferSize - 24;

  // Starts a member: compressed bytes are appended to `out`. The store request is kept (it is
  // set beforehand from the caller's flags); everything else is cleared.
  void begin_output(Bytes& out, EncodeEvents& events);
  // Counts input bytes read; the store decision compares the output with this count.
  void note_input(std::uint32_t count) { original_size_ += count; }
  // c: symbol 0..509; p: distance value 0..8191 of a match (0 for a literal).
  void emit_item(unsigned c, unsigned p);
  // Sends the last block and the 7 zero bits that complete its last byte.
  void end_output();

  void set_store_request(bool on) { store_request_ = on; }
  bool store_requested() const { return store_request_; }
  std::uint32_t compressed_size() const { return compressed_size_; }

  // The pieces below are public so that tests can drive them directly.
  void flush_block();
  // Appends the low n (0..16) bits of x, most significant first.
  void write_bits(unsigned n, unsigned x);
  // `special` 3 for the length code (a zero-run count follows position 2), 0 for none.
  void write_aux_lengths(unsigned n, unsigned width, unsigned special);
  std::span<std::uint8_t> aux_lengths() { return aux_len_; }

 private:
  void put_byte(unsigned b);
  // Writes the complete bytes among the bits waiting.
  void drain();
  void count_length_freqs();
  void write_symbol_lengths();
  void write_items(unsigned count);

  Bytes* out_ = nullptr;
  EncodeEvents* events_ = nullptr;
  std::uint32_t compressed_size_ = 0;
  std::uint32_t original_size_ = 0;
  bool store_request_ = false;

  std::uint64_t bits_ = 0;  // output bits not yet written: the low bit_count_, oldest first
  unsigned bit_count_ = 0;

  std::array<std::uint8_t, kBufferSize> buffer_{};
  unsigned fill_pos_ = 0;
  unsigned flag_pos_ = 0;
  unsigned flag_bit_ = 0;

  std::array<std::uint32_t, 2 * kSymbolCount - 1> symbol_freq_{};
  std::array<std::uint32_t, 2 * kDistanceCount - 1> distance_freq_{};
  std::array<std::uint32_t, 2 * kLengthCodeCount - 1> length_freq_{};
  std::array<std::uint8_t, kSymbolCount> symbol_len_{};
  std::array<std::uint16_t, kSymbolCount> symbol_code_{};
  // First the length code of a block, then its distance code.
  std::array<std::uint8_t, kLengthCodeCount> aux_len_{};
  std::array<std::uint16_t, kLengthCodeCount> aux_code_{};

  CodeBuilder builder_;
};

// Inline: the parse hands over every item.
inline void BlockCoder::emit_item(unsigned c, unsigned p) {
  flag_bit_ >>= 1;
  if (flag_bit_ == 0) {
    flag_bit_ = 0x80;
    if (fill_pos_ >= kFlushAt) {
      flush_block();
      if (store_request_) return;
      fill_pos_ = 0;
    }
    flag_pos_ = fill_pos_++;
    buffer_[flag_pos_] = 0;
  }
  buffer_[fill_pos_++] = static_cast<std::uint8_t>(c);
  ++symbol_freq_[c];
  if (c >= 256) {
    buffer_[flag_pos_] = static_cast<std::uint8_t>(buffer_[flag_pos_] | flag_bit_);
    buffer_[fill_pos_++] = static_cast<std::uint8_t>(p >> 8);
    buffer_[fill_pos_++] = static_cast<std::uint8_t>(p);
    ++distance_freq_[std::bit_width(p)];
  }
}

}  // namespace tolvan::lzh
