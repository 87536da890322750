#pragma once
// What unpack and repack need to know of one member: its header as it is, whether its load
// offset word lies outside the header sum (option ROMs that keep an ISA address there), its
// decoded bytes, and the names the folder gives its type.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/chain.h"
#include "image/image_layout.h"
#include "lzh/bytes.h"
#include "lzh/decoder.h"
#include "lzh/member_header.h"

namespace tolvan::bundle {

struct MemberFacts {
  lzh::MemberHeader header;    // read without the sum test
  std::string name;            // the stored name up to its first 0 byte (padding follows it)
  bool header_sum_ok = false;  // as stored, or with the load offset word taken as 0
  bool offset_in_header_sum = true;
  bool decoded = false;      // the data decoded whole
  bool crc_checked = false;  // ... and matched a usable CRC in the header
  std::string problem;       // why not, when it did not
  lzh::Bytes data;           // the decoded bytes (as far as they came)
};

// Reads and decodes the member whose span is `member` (header, data, the byte after it).
MemberFacts member_facts(lzh::ByteView member, lzh::Decoder& decoder);

// The listing name of the load address as one word: "LOGO BitMap" -> "logo-bitmap",
// "VGA ROM[1]" -> "vga-rom-1".
std::string type_word(std::uint16_t segment, std::uint16_t offset);

// The DOS switch that adds a member of this segment: "/logo", "/vga", "/group", "/other".
std::string option_of(std::uint16_t segment);

// The members of the chain as the listing and add walks see them, and where it stops.
struct ChainRegion {
  std::vector<image::ChainEntry> members;
  std::uint64_t end = 0;  // after the last member (the chain start when there is none)
  // The chain stops at bytes that are neither a member nor erased flash, below the walk
  // bound: they are no part of the chain and must stay where they are.
  bool foreign_bytes_after = false;
};

ChainRegion chain_region(lzh::ByteView image, const image::ImageLayout& layout);

}  // namespace tolvan::bundle
