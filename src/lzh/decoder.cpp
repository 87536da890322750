#include "lzh/decoder.h"

#include <algorithm>

#include "lzh/crc16.h"
#include "lzh/fatal.h"

namespace tolvan::lzh {

namespace {

constexpr std::size_t kWindowMask = Decoder::kWindowSize - 1;
constexpr std::size_t kNoSpecialIndex = 0;  // positions count from 1 once a length is read
constexpr std::size_t kLengthCodeSpecialIndex = 3;
constexpr std::size_t kMinMatch = 3;

// Room reserved for the output up front; a member claiming more grows the vector as its
// chunks arrive instead of trusting the header's original size for one big allocation.
constexpr std::size_t kReserveLimit = std::size_t{1} << 20;

bool accepted_method(const MemberHeader& header) {
  const std::string& m = header.method;
  const char digit = header.method_digit();
  return m.size() == 5 && m.compare(0, 3, "-lh") == 0 && m[4] == '-' &&
         (digit == '0' || digit == '4' || digit == '5');
}

}  // namespace

DecodeResult Decoder::decode_member(ByteView member_file) {
  const std::optional<MemberHeader> header = read_member_header(member_file);
  if (!header || member_file.size() < header->data_offset()) {
    DecodeResult result;
    if (header) result.header = *header;
    result.fatal_message = "Can't read";
    return result;
  }
  return extract_member_data(*header, member_file.subspan(header->data_offset()));
}

DecodeResult Decoder::extract_member_data(const MemberHeader& header, ByteView data) {
  DecodeResult result;
  result.header = header;
  result.method_code = static_cast<unsigned char>(header.method_digit());
  if (!accepted_method(header)) {
    result.unknown_method = true;
    return result;
  }

  result.data.reserve(std::min<std::size_t>(header.original_size, kReserveLimit));
  if (header.method_digit() == '0') {
    copy_stored(data, result);
  } else {
    try {
      expand_stream(slice(data, 0, header.compressed_size), result);
    } catch (const FatalError& error) {
      result.fatal_message = error.what();
    }
  }
  result.crc = crc16(result.data);
  return result;
}

// Stored data is the original-size bytes that follow the header in the member file (the
// compressed size is not consulted: the image counts a stored member's length by its
// original size too). They are copied in 8192-byte chunks as they would be written; a chunk
// that the member file cannot fill stops the copy with "Can't read", keeping those before it.
void Decoder::copy_stored(ByteView stored, DecodeResult& result) const {
  std::size_t left = result.header.original_size;
  std::size_t at = 0;
  while (left != 0) {
    const std::size_t n = std::min(left, kWindowSize);
    if (stored.size() - at < n) {
      result.fatal_message = "Can't read";
      return;
    }
    result.data.insert(result.data.end(), stored.begin() + static_cast<std::ptrdiff_t>(at),
                       stored.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    left -= n;
  }
}

void Decoder::expand_stream(ByteView stream, DecodeResult& result) {
  start_stream(stream);
  std::size_t left = result.header.original_size;
  while (left != 0) {
    const std::size_t n = std::min(left, kWindowSize);
    expand(n);
    result.data.insert(result.data.end(), window_.begin(),
                       window_.begin() + static_cast<std::ptrdiff_t>(n));
    left -= n;
  }
}

void Decoder::start_stream(ByteView stream) {
  bits_.start_bit_input(stream);
  block_left_ = 0;
  copy_left_ = 0;
  copy_from_ = 0;
  window_.fill(0);
}

// Block header: symbol count, length code, symbol code lengths, distance code. A count of 0
// is refused as corrupt: the encoder never writes an empty block (a block is written only
// when it holds items), so such a header means the stream is damaged.
void Decoder::read_block_header() {
  block_left_ = static_cast<std::uint16_t>(bits_.take_bits(16));
  if (block_left_ == 0) fatal("Bad table");
  read_aux_lengths(kLengthCodeAlphabet, 5, kLengthCodeSpecialIndex);
  read_symbol_lengths();
  read_aux_lengths(kDistanceAlphabet, 4, kNoSpecialIndex);
}

// The length code (19 symbols, 5-bit count, 2-bit zero run after position 2) or the
// distance code (14 symbols, 4-bit count). A length is 3 bits; the value 7 continues with
// one extra unit per 1 bit up to a closing 0 bit.
void Decoder::read_aux_lengths(std::size_t alphabet, unsigned count_width,
                               std::size_t special_index) {
  const unsigned count = bits_.take_bits(count_width);
  if (count == 0) {
    // A single symbol: every lookup yields it and consumes no bits.
    const unsigned only = bits_.take_bits(count_width);
    if (only >= alphabet) fatal("Bad table");
    aux_lengths_.fill(0);
    aux_table_.fill(static_cast<std::uint16_t>(only));
    return;
  }
  if (count > alphabet) fatal("Bad table");

  std::size_t i = 0;
  while (i < count) {
    unsigned length = bits_.window() >> 13;
    if (length == 7) {
      for (unsigned mask = 1u << 12; (bits_.window() & mask) != 0; mask >>= 1) {
        if (++length > kLongestCode) fatal("Bad table");
      }
    }
    bits_.skip_bits(length < 7 ? 3 : length - 3);
    aux_lengths_[i++] = static_cast<std::uint8_t>(length);
    if (i == special_index) {
      const unsigned zeros = bits_.take_bits(2);
      if (i + zeros > alphabet) fatal("Bad table");
      std::fill_n(aux_lengths_.begin() + static_cast<std::ptrdiff_t>(i), zeros, std::uint8_t{0});
      i += zeros;
    }
  }
  std::fill(aux_lengths_.begin() + static_cast<std::ptrdiff_t>(i), aux_lengths_.end(),
            std::uint8_t{0});
  build_decode_table(std::span(aux_lengths_).first(alphabet), kAuxTableBits, aux_table_, trees_);
}

// The 510 symbol code lengths, sent in the length code: 0 is one zero length, 1 and 2 are
// runs of 3..18 and 20..531 zero lengths, 3..18 are the lengths 1..16.
void Decoder::read_symbol_lengths() {
  const unsigned count = bits_.take_bits(9);
  if (count == 0) {
    const unsigned only = bits_.take_bits(9);
    if (only >= kSymbolAlphabet) fatal("Bad table");
    symbol_lengths_.fill(0);
    symbol_table_.fill(static_cast<std::uint16_t>(only));
    return;
  }
  if (count > kSymbolAlphabet) fatal("Bad table");

  std::size_t i = 0;
  while (i < count) {
    const std::uint16_t c =
        lookup_code(aux_table_, kAuxTableBits, kLengthCodeAlphabet, bits_.window(), trees_);
    bits_.skip_bits(aux_lengths_[c]);
    if (c <= 2) {
      std::size_t zeros = 1;
      if (c == 1) zeros = bits_.take_bits(4) + 3;
      if (c == 2) zeros = bits_.take_bits(9) + 20;
      if (i + zeros > kSymbolAlphabet) fatal("Bad table");
      std::fill_n(symbol_lengths_.begin() + static_cast<std::ptrdiff_t>(i), zeros, std::uint8_t{0});
      i += zeros;
    } else {
      symbol_lengths_[i++] = static_cast<std::uint8_t>(c - 2);
    }
  }
  std::fill(symbol_lengths_.begin() + static_cast<std::ptrdiff_t>(i), symbol_lengths_.end(),
            std::uint8_t{0});
  build_decode_table(symbol_lengths_, kSymbolTableBits, symbol_table_, trees_);
}

std::uint16_t Decoder::next_symbol() {
  if (block_left_ == 0) read_block_header();
  --block_left_;
  const std::uint16_t c =
      lookup_code(symbol_table_, kSymbolTableBits, kSymbolAlphabet, bits_.window(), trees_);
  bits_.skip_bits(symbol_lengths_[c]);
  return c;
}

// Distance symbol k is the bit count of the distance value: 0 for 0, else the value is
// 2^(k-1) plus k-1 further bits (0..8191).
unsigned Decoder::next_distance() {
  const std::uint16_t k =
      lookup_code(aux_table_, kAuxTableBits, kDistanceAlphabet, bits_.window(), trees_);
  bits_.skip_bits(aux_lengths_[k]);
  if (k == 0) return 0;
  return (1u << (k - 1)) + bits_.take_bits(k - 1u);
}

// Puts the next `count` (1..8192) output bytes into window positions 0..count-1. Every chunk
// but the last is a full window, so the window always holds the last 8192 output bytes and
// a match reaching back past position 0 reads the previous chunk at the window's end. A
// match cut by the end of the chunk continues in the next one.
void Decoder::expand(std::size_t count) {
  std::size_t r = 0;
  while (copy_left_ != 0) {
    window_[r++] = window_[copy_from_];
    copy_from_ = (copy_from_ + 1) & kWindowMask;
    --copy_left_;
    if (r == count) return;
  }
  for (;;) {
    const std::uint16_t c = next_symbol();
    if (c < 256) {
      window_[r++] = static_cast<std::uint8_t>(c);
      if (r == count) return;
      continue;
    }
    copy_left_ = std::size_t{c} - 256 + kMinMatch;
    copy_from_ = (r + kWindowSize - next_distance() - 1) & kWindowMask;
    while (copy_left_ != 0) {
      // Byte by byte: an overlapping copy repeats the bytes it has just written.
      window_[r++] = window_[copy_from_];
      copy_from_ = (copy_from_ + 1) & kWindowMask;
      --copy_left_;
      if (r == count) return;
    }
  }
}

}  // namespace tolvan::lzh
