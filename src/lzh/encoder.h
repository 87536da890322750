#pragma once
// Turns one component into a member file: the member ("-lh5-" compressed, or "-lh0-" stored
// when compression does not pay or storing is asked for) followed by the end mark 0x00.
//
// The same input, request and history of the Encoder always give the same bytes: an Encoder
// is created once per run and reused for every member of the run, and its window is never
// cleared (see match_tree.h), so the members of a run depend on the members before them.

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "lzh/block_coder.h"
#include "lzh/match_tree.h"

namespace tolvan::lzh {

// ENCODE_SHOW: print the progress dots of a DOS add; ENCODE_STORE: keep the member stored.
constexpr unsigned ENCODE_SHOW = 1, ENCODE_STORE = 2;

constexpr bool shows_progress(unsigned flags) {
  return (flags & ENCODE_SHOW) != 0;
}
constexpr bool store_asked(unsigned flags) {
  return (flags & ENCODE_STORE) != 0;
}

struct EncodeRequest {
  unsigned flags = ENCODE_SHOW;   // ENCODE_SHOW | ENCODE_STORE
  std::string stored_name;        // at most 230 characters; the caller resolves "absent"
  std::string load_address_text;  // e.g. "4000:0"; the whole text is parsed
};

struct EncodeResult {
  Bytes member_file;  // the member followed by the end mark 0x00
  std::uint32_t compressed_size = 0, original_size = 0;
  bool stored = false;  // method -lh0-
  unsigned ratio = 0;   // pack_ratio(compressed, original), in tenths of a percent
};

class Encoder {
 public:
  Encoder();  // obtains and zero-fills the tables once; "Out of memory." when it cannot

  // Throws std::invalid_argument, before anything is read, for a stored name of more than
  // 230 characters (the header size is one byte) or an input of 4 GiB or more (the header
  // sizes are 32-bit).
  EncodeResult encode_member(ByteView input, const EncodeRequest& request, EncodeEvents& events);

 private:
  MatchTree tree_;
  std::unique_ptr<BlockCoder> coder_;
};

// Per-mille ratio of a to b, rounded half up, without overflowing 32 bits; 0 when b is 0.
std::uint32_t pack_ratio(std::uint32_t a, std::uint32_t b);

}  // namespace tolvan::lzh
