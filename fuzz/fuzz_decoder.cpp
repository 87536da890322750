// Fuzz target: the member decoder on any member file.
//
// First byte below 0xF0: the input is the member file itself (header sum and all), so real
// member files are good seeds. First byte 0xF0 or more: the next five bytes choose the
// method and the original size, and the rest is the stream behind a valid header, so the
// fuzzer reaches the decoder proper without first having to match a header sum. Original sizes
// are kept below 64 KB (eight output chunks) so that every input runs fast: a few bytes of
// stream can expand to megabytes, and all the decoder does past the first chunks is more of
// the same.
//
// Checked: no fault (the sanitizers), and a result that keeps its promises: on success
// exactly the original size, on a fatal stop only whole 8192-byte chunks, and the CRC of
// what was produced.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/fatal.h"
#include "lzh/crc16.h"
#include "lzh/decoder.h"
#include "lzh/member_header.h"

namespace {

using tolvan::Bytes;
using tolvan::ByteView;

constexpr std::uint32_t kSizeLimit = 0xFFFF;

Bytes framed_member(ByteView input) {
  tolvan::lzh::NewMemberHeader header;
  const char methods[] = {'5', '4', '0', '6'};
  header.method_digit = methods[tolvan::get_u8(input, 1) % 4];
  header.original_size = tolvan::get_u32(input, 2) % (kSizeLimit + 1);
  const ByteView stream = tolvan::slice(input, 6, input.size());
  // A compressed size below the bytes present cuts the stream short.
  const std::uint32_t present = static_cast<std::uint32_t>(stream.size());
  header.compressed_size = present - (tolvan::get_u8(input, 1) >> 7) * (present / 2);
  header.name = "fuzz.bin";
  Bytes member = tolvan::lzh::write_member_header(header);
  member.insert(member.end(), stream.begin(), stream.end());
  return member;
}

// A raw member file keeps its bytes; only the top half of the original size is cleared (where
// it lies inside the header), with the header sum made good again if it was good.
Bytes raw_member(ByteView input) {
  Bytes member(input.begin(), input.end());
  if (member.size() < 2) return member;
  const std::size_t header_end = std::size_t{member[0]} + 2;
  const bool sum_held =
      tolvan::lzh::header_sum_of(tolvan::slice(member, 2, member[0])) == member[1];
  if (header_end > 13 && member.size() > 13) member[13] = 0;
  if (header_end > 14 && member.size() > 14) member[14] = 0;
  if (sum_held) tolvan::lzh::update_header_sum(member);
  return member;
}

tolvan::lzh::Decoder& decoder() {
  static tolvan::lzh::Decoder instance;  // reused, as in a run
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const Bytes member = (size > 0 && data[0] >= 0xF0) ? framed_member(input) : raw_member(input);
  try {
    const tolvan::lzh::DecodeResult r = decoder().decode_member(member);
    const std::size_t original = r.header.original_size;
    bool kept = r.crc == tolvan::lzh::crc16(r.data);
    if (r.unknown_method) {
      kept = kept && r.data.empty() && !r.fatal_message;
    } else if (r.fatal_message) {
      kept = kept && r.data.size() % tolvan::lzh::Decoder::kWindowSize == 0 &&
             r.data.size() < original + (original == 0);
    } else {
      kept = kept && r.data.size() == original;
    }
    if (!kept) std::abort();
  } catch (const tolvan::FatalError&) {
    // "Header sum error": nothing produced.
  }
  return 0;
}
