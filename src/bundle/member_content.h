#pragma once
// One member as unpack and repack handle it: its header as it is, whether its load offset
// word lies outside the header sum (option ROMs that keep an ISA address there), and its
// decoded bytes. (The image's facts, inspect_image, say where the members are; they keep no
// decoded bytes.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "lzh/decoder.h"
#include "lzh/member_header.h"

namespace tolvan::bundle {

struct MemberContent {
  lzh::MemberHeader header;    // read without the sum test
  std::string name;            // the stored name up to its first 0 byte (padding follows it)
  bool header_sum_ok = false;  // as stored, or with the load offset word taken as 0
  bool offset_in_header_sum = true;
  bool decoded = false;      // the data decoded whole
  bool crc_checked = false;  // ... and matched a usable CRC in the header
  std::string problem;       // why not, when it did not
  Bytes data;                // the decoded bytes (as far as they came)
};

// Reads and decodes the member whose span is `member` (header, data, the byte after it).
// With `spent_budget` given, the header is read and judged but the data is not decoded: the
// members before it already expanded to that many bytes, as far as one unpack goes.
MemberContent member_content(ByteView member, lzh::Decoder& decoder,
                             std::optional<std::uint64_t> spent_budget = std::nullopt);

// A listing's item name as one word for file names: "LOGO BitMap" -> "logo-bitmap",
// "VGA ROM[1]" -> "vga-rom-1".
std::string type_word(std::string_view item_name);

}  // namespace tolvan::bundle
