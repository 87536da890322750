/*
 * Decodes one member of the chain and judges it, and turns a listing name into a word for file
 * names. member_content tests the header sum, the size limit and the spent budget before it runs
 * the decoder, and the first test that fails leaves its reason in problem and ends the work. The
 * header and name are filled in even then, so a caller can still list a member that was not
 * decoded.
 */
#include "bundle/member_content.h"

#include <cctype>

#include "common/fatal.h"
#include "inspect/image_report.h"
#include "platform/format.h"

namespace tolvan::bundle {
namespace {

bool sum_holds(ByteView member) {
  // The header size byte does not count the first two bytes, so the summed part starts at 2. A
  // member cut off inside its header gives a slice shorter than h and fails.
  const std::size_t h = get_u8(member, lzh::member_field::kHeaderSize);
  const ByteView proper = slice(member, 2, h);
  return proper.size() == h &&
         lzh::header_sum_of(proper) == get_u8(member, lzh::member_field::kHeaderSum);
}

// The header fields without the sum test (read_member_header stops on a wrong sum).
lzh::MemberHeader header_of(ByteView member) {
  Bytes copy(member.begin(), member.end());
  lzh::update_header_sum(copy);
  return lzh::read_member_header(copy).value_or(lzh::MemberHeader{});
}

}  // namespace

MemberContent member_content(ByteView member, lzh::Decoder& decoder,
                             std::optional<std::uint64_t> spent_budget) {
  MemberContent f;
  f.header = header_of(member);
  f.name = f.header.name.substr(0, f.header.name.find('\0'));
  Bytes copy(member.begin(), member.end());
  f.header_sum_ok = sum_holds(copy);
  if (!f.header_sum_ok) {
    // The copy keeps the zeroed word, so the decoder later gets a header whose sum holds, while
    // f.header still has the stored offset.
    put_u16(copy, lzh::member_field::kLoadOffset, 0);
    f.header_sum_ok = sum_holds(copy);
    f.offset_in_header_sum = !f.header_sum_ok;
  }
  if (!f.header_sum_ok) {
    f.problem = "header sum error";
    return f;
  }
  if (f.header.method_digit() != '0' && f.header.original_size > inspect::kMaxDecodedSize) {
    f.problem = "the original size is larger than an unpack expands";
    return f;
  }
  if (spent_budget) {
    f.problem = platform::format(
        "not decoded: the members before it expand to more than %llu bytes, the most one "
        "unpack expands",
        static_cast<unsigned long long>(*spent_budget));
    return f;
  }
  try {
    lzh::DecodeResult result = decoder.decode_member(copy);
    // Kept before the result is judged, so a failed decode still hands over the bytes it returned.
    f.data = std::move(result.data);
    if (result.unknown_method) {
      f.problem = "unknown method";
    } else if (result.fatal_message) {
      f.problem = *result.fatal_message;
    } else if (f.header.crc_usable() && result.crc != f.header.crc) {
      f.problem = "CRC mismatch";
    } else {
      f.decoded = true;
      f.crc_checked = f.header.crc_usable();
    }
  } catch (const FatalError& error) {
    f.problem = error.what();
  }
  return f;
}

std::string type_word(std::string_view item_name) {
  std::string word;
  bool gap = false;
  for (const char ch : item_name) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      // The dash waits for the next letter or digit, so the "]" of "VGA ROM[1]" leaves none at the
      // end.
      if (gap && !word.empty()) word += '-';
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      gap = false;
    } else {
      gap = true;
    }
  }
  return word.empty() ? "member" : word;
}

}  // namespace tolvan::bundle
