#include "lzh/encoder.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/fatal.h"
#include "lzh/crc16.h"
#include "lzh/member_header.h"

namespace tolvan::lzh {

Encoder::Encoder() try : coder_(std::make_unique<BlockCoder>()) {
} catch (const std::bad_alloc&) {
  fatal("Out of memory.");
}

EncodeResult Encoder::encode_member(ByteView input, const EncodeRequest& request,
                                    EncodeEvents& events) {
  if (request.stored_name.size() > kMaxStoredName) {
    // (The name itself is left out: it may be of any length.)
    throw std::invalid_argument("Stored name of " + std::to_string(request.stored_name.size()) +
                                " characters is longer than 230");
  }
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::invalid_argument("Component of 4 GiB or more cannot be held in a member");
  }
  const bool show = shows_progress(request.flags);
  const std::size_t header_bytes = request.stored_name.size() + 27;

  EncodeResult result;
  Bytes& out = result.member_file;
  // Compressed data never outgrows the input, so this is the only allocation.
  out.reserve(header_bytes + input.size() + 1);
  out.resize(header_bytes);  // the header is filled in once the sizes are known

  coder_->set_store_request(store_asked(request.flags));
  coder_->begin_output(out, events);
  // Runs even when storing was asked for: the first chunk of the input then still passes
  // through the window, which later members of the run see.
  tree_.compress_stream(input, *coder_, show, events);
  coder_->end_output();

  result.stored = coder_->store_requested();
  result.original_size = static_cast<std::uint32_t>(input.size());
  if (result.stored) {
    out.resize(header_bytes);
    out.insert(out.end(), input.begin(), input.end());
    result.compressed_size = result.original_size;
  } else {
    result.compressed_size = coder_->compressed_size();
  }

  NewMemberHeader header;
  header.method_digit = result.stored ? '0' : '5';
  header.compressed_size = result.compressed_size;
  header.original_size = result.original_size;
  header.load_address = parse_load_address(request.load_address_text);
  header.name = request.stored_name;
  header.crc = crc16(input);
  const Bytes header_bytes_written = write_member_header(header);
  std::copy(header_bytes_written.begin(), header_bytes_written.end(), out.begin());
  out.push_back(0);  // end mark: no member follows

  result.ratio = pack_ratio(result.compressed_size, result.original_size);
  return result;
}

std::uint32_t pack_ratio(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kMaxTimesTen = std::numeric_limits<std::uint32_t>::max() / 10;
  for (int i = 0; i < 3; ++i) {
    if (a <= kMaxTimesTen) {
      a *= 10;
    } else {
      b /= 10;
    }
  }
  if (std::uint64_t{a} + b / 2 > std::numeric_limits<std::uint32_t>::max()) {
    a /= 2;
    b /= 2;
  }
  if (b == 0) return 0;
  return (a + b / 2) / b;
}

}  // namespace tolvan::lzh
