#include "lzh/decoder.h"

#include <algorithm>
#include <cstring>

#include "common/fatal.h"
#include "lzh/crc16.h"

namespace tolvan::lzh {

namespace {

constexpr std::size_t kNoSpecialIndex = 0;  // positions count from 1 once a length is read
constexpr std::size_t kLengthCodeSpecialIndex = 3;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kPiece = std::size_t{1} << 15;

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

Decoder& thread_decoder() {
  thread_local Decoder decoder;
  return decoder;
}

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

  // Room for what the member says it holds, as far as it can: stored data is no more than
  // the bytes that follow the header.
  const std::size_t expected = header.method_digit() == '0'
                                   ? std::min<std::size_t>(header.original_size, data.size())
                                   : header.original_size;
  result.data.reserve(std::min(expected, kReserveLimit));
  if (header.method_digit() == '0') {
    copy_stored(data, result);
    result.crc = crc16(result.data);
  } else {
    try {
      expand_stream(slice(data, 0, header.compressed_size), result);
    } catch (const FatalError& error) {
      result.fatal_message = error.what();
      result.crc = crc16(result.data);
    }
  }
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

// The output grows 32 KB at a time up to the original size (the vector doubles its room when
// it must), and each piece is expanded in place and fed to the CRC while it is still in the
// cache. A fatal stop keeps the whole 8192-byte chunks produced before it, as if the output
// had been written chunk by chunk.
void Decoder::expand_stream(ByteView stream, DecodeResult& result) {
  start_stream(stream);
  const std::size_t total = result.header.original_size;
  Bytes& out = result.data;
  std::size_t r = 0;
  try {
    std::uint16_t crc = 0;
    while (r < total) {
      out.resize(std::min(total, r + kPiece));
      const std::size_t end = expand(out.data(), r, out.size());
      crc = crc16_update(crc, ByteView(out).subspan(r, end - r));
      r = end;
    }
    result.crc = crc;
  } catch (const FatalError&) {
    out.resize(out_pos_ / kWindowSize * kWindowSize);
    throw;
  }
}

void Decoder::start_stream(ByteView stream) {
  bits_.start_bit_input(stream);
  block_left_ = 0;
  out_pos_ = 0;
  copy_left_ = 0;
  copy_from_ = 0;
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
    distance_fast_.fill(only);  // read again for the distance code, the last aux code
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
  build_decode_table(std::span(aux_lengths_).first(alphabet), kAuxTableBits, aux_table_, trees_,
                     distance_fast_);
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
    symbol_fast_.fill(only);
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
  build_decode_table(symbol_lengths_, kSymbolTableBits, symbol_table_, trees_, symbol_fast_);
}

namespace {

// The symbol of a code longer than the table: the walk goes on from `node` with the bits
// below the table's, from `mask` down.
unsigned walk_tree(unsigned node, std::size_t alphabet, std::uint16_t window, unsigned mask,
                   const DecodeTrees& trees) {
  while (node >= alphabet) {
    node = (window & mask) != 0 ? trees.one_child[node] : trees.zero_child[node];
    mask >>= 1;
  }
  return node;
}

}  // namespace

// Finishes a match that the previous output step cut off.
std::size_t Decoder::continue_copy(std::uint8_t* out, std::size_t r, std::size_t limit) {
  for (; copy_left_ != 0 && r < limit; --copy_left_, ++r, ++copy_from_) {
    out[r] = copy_from_ < 0 ? std::uint8_t{0} : out[copy_from_];
  }
  return r;
}

// Expands output positions r..limit-1 and returns limit. Each round refills the bit input
// once: a symbol, its distance code and the distance bits take at most 44 of the 56 bits.
// Matches are copied eight bytes at a time when their source lies at least eight bytes back
// and the output has room past the match; near the end of the step, before the first byte
// or close behind, byte by byte, which repeats the bytes just written as the format asks.
std::size_t Decoder::expand(std::uint8_t* out, std::size_t r, std::size_t limit) {
  constexpr std::size_t kSlack = 256 + 16;  // a longest match plus the copy's overrun
  r = continue_copy(out, r, limit);
  // The bit input and the block count are worked on in locals: the output bytes could alias
  // members, which would keep them in memory.
  BitInput in = bits_;
  unsigned left = block_left_;
  while (r < limit) {
    in.refill();
    if (left == 0) {
      out_pos_ = r;
      bits_ = in;
      read_block_header();
      in = bits_;
      left = block_left_;
      in.refill();
    }
    const std::uint32_t e = symbol_fast_[in.peek() >> (64 - kSymbolTableBits)];
    unsigned c;
    if ((e & kFastTree) != 0) {
      c = walk_tree(e & 0xFFFF, kSymbolAlphabet, in.window(), 1u << (15 - kSymbolTableBits),
                    trees_);
      in.consume(symbol_lengths_[c]);
    } else {
      c = e & 0xFFFF;
      in.consume(fast_length(e));
    }
    --left;
    if (c < 256) {
      out[r++] = static_cast<std::uint8_t>(c);
      continue;
    }

    const std::size_t length = std::size_t{c} - 256 + kMinMatch;
    // Distance symbol k is the bit count of the distance value: 0 for 0, else the value is
    // 2^(k-1) plus k-1 further bits (0..8191).
    const std::uint32_t d = distance_fast_[in.peek() >> (64 - kAuxTableBits)];
    unsigned k;
    if ((d & kFastTree) != 0) {
      k = walk_tree(d & 0xFFFF, kDistanceAlphabet, in.window(), 1u << (15 - kAuxTableBits), trees_);
      in.consume(aux_lengths_[k]);
    } else {
      k = d & 0xFFFF;
      in.consume(fast_length(d));
    }
    std::size_t distance = 1;  // the distance value plus one
    if (k != 0) {
      distance += std::size_t{1} << (k - 1);
      if (k > 1) {
        distance += static_cast<std::size_t>(in.peek() >> (65 - k));
        in.consume(k - 1);
      }
    }

    if (distance <= r && r + kSlack <= limit) {
      std::uint8_t* to = out + r;
      const std::uint8_t* from = to - distance;
      if (distance >= 8) {
        // Most matches are short: the first 16 bytes go without a loop test.
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        for (std::size_t i = 16; i < length; i += 8) std::memcpy(to + i, from + i, 8);
      } else if (distance == 1) {
        std::memset(to, *from, length);
      } else {
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
      }
      r += length;
    } else {
      copy_left_ = length;
      copy_from_ = static_cast<std::ptrdiff_t>(r) - static_cast<std::ptrdiff_t>(distance);
      r = continue_copy(out, r, limit);
    }
  }
  bits_ = in;
  block_left_ = static_cast<std::uint16_t>(left);
  return r;
}

}  // namespace tolvan::lzh
