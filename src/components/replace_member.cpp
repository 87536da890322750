/*
 * Gives a chain member new contents while keeping its stored name, load address and style of
 * placement. The old header is read for these, the content is encoded with them, and only then is
 * the old member taken out and the chain walked to its new end, where the new member is written.
 * The replacement therefore moves behind the members that followed the old one, and the result
 * carries its new offset. Encoding comes before removal, so content that the encoder rejects
 * leaves the image as it was.
 */
#include "components/replace_member.h"

#include <stdexcept>

#include "components/new_member.h"
#include "image/chain.h"
#include "lzh/encoder.h"
#include "lzh/member_header.h"
#include "platform/format.h"

namespace tolvan::components {
namespace {

using namespace lzh::member_field;

struct MemberForm {
  unsigned flags = 0;         // encoder flags: ENCODE_STORE for an aligned stored member
  bool aligned = false;       // placed as "/NoCompress" places it
  // When false, the header sum was made with the load offset word as 0, as for an ISA member that
  // keeps its address there.
  bool offset_in_sum = true;  // false: the load offset word lies outside the header sum
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

Result<MemberForm> form_of(const image::ChainEntry& e) {
  MemberForm f;
  f.segment = e.load_segment();
  f.offset = e.load_offset();
  const char digit = e.method_digit();
  if (digit == '0') {
    // Alignment is judged by where the data starts, not the header: a member at 1003h with a 2Dh
    // byte header has its data at 1030h, a multiple of 16.
    f.aligned = (std::uint64_t{e.offset} + e.header.size()) % kStoredDataAlignment == 0;
    if (f.aligned) f.flags = lzh::ENCODE_STORE;
  } else if (digit != '5') {
    return Error{platform::format("its method %.5s cannot be encoded (only -lh5- and -lh0-)",
                                  reinterpret_cast<const char*>(e.window.data()) + kMethod)};
  }
  // Works on a copy, because the second sum test zeroes the offset word.
  Bytes header(e.header.begin(), e.header.end());
  const std::uint8_t stored = get_u8(header, kHeaderSum);
  const ByteView proper = slice(header, 2, get_u8(header, kHeaderSize));
  if (lzh::header_sum_of(proper) != stored) {
    put_u16(header, kLoadOffset, 0);
    if (lzh::header_sum_of(slice(header, 2, proper.size())) != stored) {
      return Error{"its header sum does not match its header, so its fields cannot be trusted"};
    }
    f.offset_in_sum = false;
  }
  return f;
}

}  // namespace

Result<ReplacedMember> replace_member_content(std::span<std::uint8_t> image,
                                              const image::ImageLayout& layout,
                                              std::uint32_t member_offset, ByteView content) {
  const image::ChainEntry old = image::chain_entry_at(image, member_offset);
  if (!old.is_member()) {
    return Error{platform::format("no whole member lies at %05Xh", member_offset)};
  }
  const Result<MemberForm> form = form_of(old);
  if (!form) return form.error();

  // With the offset outside the sum, the encoder is given 0, so 40A0:C800 is encoded as "40A0:0"
  // and the real word is put in after encoding.
  const lzh::EncodeRequest request{
      form->flags, old.stored_name(),
      platform::format("%04X:%X", form->segment, form->offset_in_sum ? form->offset : 0)};
  lzh::EncodeEvents quiet;
  lzh::EncodeResult encoded;
  try {
    lzh::Encoder encoder;
    encoded = encoder.encode_member(content, request, quiet);
  } catch (const std::invalid_argument& error) {
    return Error{error.what()};
  }
  const Bytes& source = encoded.member_file;

  const image::Compaction removed =
      image::remove_member(image, old.offset, old.span, layout.area_end);
  if (!removed.done) {
    return Error{
        platform::format("the member at %05Xh after it runs too far past the area end to be moved",
                         removed.blocking_member)};
  }

  // The end of the chain, as an add walks to it.
  const std::uint64_t bound = image::walk_bound(layout);
  // The walk must follow the removal, which changes where the chain ends.
  std::uint64_t p = layout.chain_start;
  for (;;) {
    if (p >= bound) return Error{"the chain leaves no room before the area end"};
    const image::ChainEntry e = image::chain_entry_at(image, static_cast<std::uint32_t>(p));
    if (e.kind == image::ChainStop::erased) break;
    if (!e.is_member()) {
      return Error{platform::format(
          "bytes that are no member lie in the chain at %05llXh; nothing is written after them",
          static_cast<unsigned long long>(p))};
    }
    p = e.next();
  }

  // Padding of an aligned member depends on its position, so this needs the final p.
  NewMember member = form->aligned ? stored_member_at(source, p) : plain_member(source);
  if (member.padding_does_not_fit) {
    return Error{"its stored name is too long to align the data to 16 bytes"};
  }
  if (!form->offset_in_sum) {
    if (member.header.empty()) {
      member = relabelled_member(source, form->segment, form->offset);
    } else {
      // Only the word is patched; the sum byte stays that of offset 0, which form_of accepts on a
      // later replacement.
      put_u16(member.header, kLoadOffset, form->offset);
    }
  }
  const std::uint64_t end = p + member.length;
  const std::uint64_t limit = std::uint64_t{layout.area_end} + image::kAreaEndSlack;
  if (end >= limit || end > image.size()) {
    // The end must stay below the limit, so ending exactly on it lacks 1 byte; the image size
    // itself may be reached.
    const std::uint64_t over = end >= limit ? end - limit + 1 : end - image.size();
    return Error{platform::format(
        "the new member (%llu bytes) does not fit: the compressed area lacks %llu bytes",
        static_cast<unsigned long long>(member.length), static_cast<unsigned long long>(over))};
  }
  copy_new_member(
      image.subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(member.length)), source,
      member);
  return ReplacedMember{static_cast<std::uint32_t>(p), member.length};
}

}  // namespace tolvan::components
