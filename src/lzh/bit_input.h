#pragma once
// Bit input of an "-lh5-" stream: a 16-bit window holding the next 16 bits, most significant
// bit first, refilled byte by byte. Past the end of the stream the input supplies zero bits,
// so a short stream can never make the decoder read outside its bytes.

#include <cstddef>
#include <cstdint>

#include "lzh/bytes.h"

namespace tolvan::lzh {

class BitInput {
 public:
  // Starts reading `stream` (already cut to the member's compressed size) and fills the
  // window with its first 16 bits.
  void start_bit_input(ByteView stream) {
    stream_ = stream;
    next_ = 0;
    window_ = 0;
    byte_ = 0;
    bit_count_ = 0;
    skip_bits(16);
  }

  // The next 16 bits of the stream.
  std::uint16_t window() const { return window_; }

  // Shifts n (0..16) bits out of the window and refills it from the byte register, which
  // keeps the bits of the last byte read that are not yet in the window.
  void skip_bits(unsigned n) {
    unsigned w = (unsigned{window_} << n) & 0xFFFFu;
    while (n > bit_count_) {
      n -= bit_count_;
      // The register's bits already taken land on the same bits of the window: no change.
      w |= (unsigned{byte_} << n) & 0xFFFFu;
      byte_ = next_ < stream_.size() ? stream_[next_++] : std::uint8_t{0};
      bit_count_ = 8;
    }
    bit_count_ -= n;
    w |= unsigned{byte_} >> bit_count_;
    window_ = static_cast<std::uint16_t>(w);
  }

  // The top n (0..16) bits of the window as a number; they are then skipped.
  unsigned take_bits(unsigned n) {
    const unsigned value = unsigned{window_} >> (16 - n);
    skip_bits(n);
    return value;
  }

 private:
  ByteView stream_;
  std::size_t next_ = 0;
  std::uint16_t window_ = 0;
  std::uint8_t byte_ = 0;
  unsigned bit_count_ = 0;  // bits of byte_ not yet in the window (0..8)
};

}  // namespace tolvan::lzh
