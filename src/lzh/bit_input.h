#pragma once
// Bit input of an "-lh5-" stream, most significant bit first. A 64-bit buffer holds the next
// bits at its top; a refill tops it up to at least 56 bits, eight bytes at a time while eight
// remain. Past the end of the stream the input supplies zero bits, so a short stream can
// never make the decoder read outside its bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"

namespace tolvan::lzh {

class BitInput {
 public:
  // Every decoding step of one symbol and its distance (at most 16 + 16 + 12 bits) fits in
  // what a refill guarantees.
  static constexpr unsigned kRefilled = 56;

  // Starts reading `stream` (already cut to the member's compressed size).
  void start_bit_input(ByteView stream) {
    next_ = stream.data();
    end_ = stream.data() + stream.size();
    bits_ = 0;
    count_ = 0;
    refill();
  }

  // The next 16 bits of the stream.
  std::uint16_t window() const { return static_cast<std::uint16_t>(bits_ >> 48); }
  // The next 64 bits, of which the top `count` are valid (at least 56 after a refill).
  std::uint64_t peek() const { return bits_; }

  // Shifts n (0..16) bits out and refills when fewer than 16 are left.
  void skip_bits(unsigned n) {
    consume(n);
    if (count_ < 16) refill();
  }

  // The top n (0..16) bits as a number; they are then skipped.
  unsigned take_bits(unsigned n) {
    const unsigned value = static_cast<unsigned>(bits_ >> 32 >> (32 - n));
    skip_bits(n);
    return value;
  }

  // Shifts n bits out without refilling: the caller has made sure that n bits are there.
  void consume(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }

  // Tops the buffer up to at least 56 bits.
  void refill() {
    if (count_ > kRefilled) return;
    if (end_ - next_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, next_, 8);
      w = to_big_endian(w);
      // Takes whole bytes only; the bits of a following byte that land below them are that
      // byte's own bits, so ORing them in again later changes nothing.
      bits_ |= w >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= kRefilled) {
      const std::uint64_t byte = next_ != end_ ? *next_++ : 0;
      bits_ |= byte << (kRefilled - count_);
      count_ += 8;
    }
  }

 private:
  static std::uint64_t to_big_endian(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
  }

  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t bits_ = 0;  // the next bits, most significant first; below them zeros
  unsigned count_ = 0;      // valid bits at the top of bits_
};

}  // namespace tolvan::lzh
