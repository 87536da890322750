// Encode arbitrary data, decode the member again: the bytes and the CRC must come back.
// One encoder for the whole run, as in the tool: each input is encoded over the window the
// inputs before it left behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lzh/decoder.h"
#include "lzh/encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvan;
  using namespace tolvan::lzh;
  static Encoder encoder;
  static Decoder decoder;
  EncodeEvents events;
  const ByteView input(data, size);
  // The first byte also picks the flags, so that stored members are covered too.
  const unsigned flags = (size > 0 && data[0] == 0xA5) ? ENCODE_SHOW | ENCODE_STORE : ENCODE_SHOW;
  const EncodeResult encoded = encoder.encode_member(input, {flags, "fuzz.bin", "4000:0"}, events);
  const DecodeResult decoded = decoder.decode_member(encoded.member_file);
  if (decoded.fatal_message || decoded.unknown_method) std::abort();
  if (decoded.data.size() != size ||
      !std::equal(input.begin(), input.end(), decoded.data.begin())) {
    std::abort();
  }
  if (decoded.crc != decoded.header.crc) std::abort();
  if (encoded.member_file.size() != decoded.header.data_offset() + encoded.compressed_size + 1 ||
      encoded.member_file.back() != 0) {
    std::abort();
  }
  return 0;
}
