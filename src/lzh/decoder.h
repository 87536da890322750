#pragma once
// The member decoder: turns one member back into the component's bytes, copying stored data
// ("-lh0-") or expanding an "-lh5-" stream ("-lh4-" streams use the same format with a
// smaller dictionary and expand the same way).
//
// The "-lh5-" stream is a sequence of blocks. Each block starts with its symbol count and
// three static Huffman codes: the length code (in which the symbol code lengths are sent),
// the symbol code (literals 0..255, match lengths 3..256 as symbols 256..509) and the
// distance code (the bit count of the distance value). An 8192-byte window is both the
// dictionary and the output chunk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "lzh/bit_input.h"
#include "lzh/decode_table.h"
#include "lzh/member_header.h"

namespace tolvan::lzh {

struct DecodeResult {
  MemberHeader header;  // the member's header as read
  // The bytes that go into "original.tmp": all original-size bytes on success; on a fatal
  // stop, the complete 8192-byte chunks produced before it.
  Bytes data;
  bool unknown_method = false;  // not -lh0-/-lh4-/-lh5-: data empty, "Unknown method: %u\n"
  unsigned method_code = 0;     // character code of the method digit (54 for -lh6-)
  // "Bad table" or "Can't read": decoding stopped; the caller writes `data`, then fails.
  std::optional<std::string> fatal_message;
  std::uint16_t crc = 0;  // CRC-16 of `data` as produced
};

// Holds the decoder's fixed-size tables; made once and reused for every member of a run.
// The output is written straight into the result, which is its own dictionary; a match
// reaching back before the first byte reads zeros (every member starts from a zero-filled
// window), so a member's output never depends on the members decoded before it.
class Decoder {
 public:
  static constexpr std::size_t kWindowSize = 8192;
  static constexpr std::size_t kSymbolAlphabet = 510;  // 256 literals, lengths 3..256
  static constexpr std::size_t kDistanceAlphabet = 14;
  static constexpr std::size_t kLengthCodeAlphabet = 19;
  static constexpr unsigned kSymbolTableBits = 12;
  static constexpr unsigned kAuxTableBits = 8;

  // Reads the member at the start of member_file (the member file's content) and expands
  // it. A header sum mismatch throws FatalError("Header sum error") before anything is
  // produced. An empty member file, one whose first byte is 0 (no member) or one that ends
  // inside the header gives "Can't read" and no data.
  DecodeResult decode_member(ByteView member_file);

  // Expands the data of a member whose header has been read; `data` holds the bytes that
  // follow the header in the member file.
  DecodeResult extract_member_data(const MemberHeader& header, ByteView data);

 private:
  void start_stream(ByteView stream);
  void read_block_header();
  void read_aux_lengths(std::size_t alphabet, unsigned count_width, std::size_t special_index);
  void read_symbol_lengths();
  std::size_t expand(std::uint8_t* out, std::size_t r, std::size_t limit);
  std::size_t continue_copy(std::uint8_t* out, std::size_t r, std::size_t limit);
  void copy_stored(ByteView stored, DecodeResult& result) const;
  void expand_stream(ByteView stream, DecodeResult& result);

  BitInput bits_;
  DecodeTrees trees_;
  std::array<std::uint8_t, kSymbolAlphabet> symbol_lengths_{};
  std::array<std::uint16_t, 1u << kSymbolTableBits> symbol_table_{};
  // First the length code of a block, then (once the symbol lengths are read) its
  // distance code.
  std::array<std::uint8_t, kLengthCodeAlphabet> aux_lengths_{};
  std::array<std::uint16_t, 1u << kAuxTableBits> aux_table_{};
  // The symbol and distance codes of the current block in the one-load form (decode_table.h);
  // the length code passes through distance_fast_ too, before the distance code replaces it.
  std::array<std::uint32_t, 1u << kSymbolTableBits> symbol_fast_{};
  std::array<std::uint32_t, 1u << kAuxTableBits> distance_fast_{};
  std::uint16_t block_left_ = 0;  // symbols still to decode in the current block
  std::size_t out_pos_ = 0;       // output bytes complete when a block header is read
  std::size_t copy_left_ = 0;     // bytes of a match still to copy after the output's end
  // Output position the pending copy continues from; below 0 lies the zero-filled window
  // that every member starts with.
  std::ptrdiff_t copy_from_ = 0;
};

// This thread's decoder, for code that expands a few members now and then (an inspection,
// a logo's picture): the tables are 26 KB, and making them afresh for every image cost more
// than expanding its small members. No call's result depends on the calls before it.
Decoder& thread_decoder();

}  // namespace tolvan::lzh
