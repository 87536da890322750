#pragma once
// The small images the image fuzz targets work on, built from a bounded input.
//
// An image is erased flash (0xFF) of the smallest size that has a layout (0x20000 bytes), or
// of the smallest large image (0x50000), with three places taken from the input:
//
//   input byte 0        shape: bit 0 large image; bit 1 the System BIOS header comes from
//                       the input (else a sound one, 16 bytes of data, load address 5000:0);
//                       bit 2 members as they come (else their header sums, and the CRCs
//                       of stored members, are made to hold); bits 4..7 choose the member a
//                       target releases
//   input 1 .. 72       the BBSS record window, written so that its byte 32 is the tag's
//                       '*' at offset 0xE100 of the last 64 KB block (flags byte: byte 6)
//   input 73 .. 136     the System BIOS header window, at offset 0
//   input 137 ..        the chain, from offset 0x10000 (the chain start of both sizes)
//
// Input bytes past the end of a short input come from a sound template (normal layout,
// area end 0xC000 into the record's block, three stored members), so that even an empty
// input is a whole image, and inputs longer than kMaxInput bytes are cut there.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "image/chain.h"
#include "image/image_layout.h"
#include "lzh/crc16.h"
#include "lzh/member_header.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace tolvan::fuzz {

using tolvan::Bytes;

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kShape = 0;
constexpr std::size_t kRecordWindow = 1;
constexpr std::size_t kRecordWindowSize = 72;
constexpr std::size_t kTagInWindow = 32;
constexpr std::size_t kSystemBiosWindow = kRecordWindow + kRecordWindowSize;
constexpr std::size_t kSystemBiosWindowSize = 64;
constexpr std::size_t kChainBytes = kSystemBiosWindow + kSystemBiosWindowSize;

constexpr std::size_t kSmallImage = 0x20000;
constexpr std::size_t kLargeImage = 0x50000;
constexpr std::uint32_t kTagPosition = 0xE100;  // in the last 64 KB block
constexpr std::uint32_t kChainStart = 0x10000;
constexpr char kTag[] = "*BBSS*";

constexpr std::uint8_t kLargeBit = 0x01;
constexpr std::uint8_t kOwnSystemBiosBit = 0x02;
constexpr std::uint8_t kRawMembersBit = 0x04;

// A stored member with a correct header sum and CRC, followed by the end mark 0x00.
inline Bytes stored_member(std::uint16_t segment, const std::string& name, std::size_t size,
                           std::uint8_t fill) {
  const Bytes data(size, fill);
  lzh::NewMemberHeader header;
  header.method_digit = '0';
  header.compressed_size = static_cast<std::uint32_t>(size);
  header.original_size = static_cast<std::uint32_t>(size);
  header.load_address = {segment, 0};
  header.name = name;
  header.crc = lzh::crc16(data);
  Bytes member = lzh::write_member_header(header);
  member.insert(member.end(), data.begin(), data.end());
  member.push_back(0x00);
  return member;
}

inline Bytes make_template() {
  Bytes t(kChainBytes, 0x00);
  t[kShape] = 0x10;  // small image, sound System BIOS, release the second member
  std::uint8_t* record = t.data() + kRecordWindow;
  std::memcpy(record + kTagInWindow, kTag, 6);
  auto word = [&](int field, std::uint16_t value) {
    tolvan::put_u16(std::span<std::uint8_t>(record, kRecordWindowSize),
                    kTagInWindow + static_cast<std::size_t>(field), value);
  };
  word(image::bbss::kChecksumPage, 0xD000);
  word(image::bbss::kAreaEnd, 0xC000);
  word(image::bbss::kImdArea, 0xF000);
  word(image::bbss::kMicrocodeArea, 0xB000);

  lzh::NewMemberHeader bios;
  bios.method_digit = '0';
  bios.name = "sysbios.bin";
  // A short System BIOS member: its space is 0x10000 all the same, and the checks that
  // decode every member stay quick.
  bios.compressed_size = 16;
  bios.original_size = bios.compressed_size;
  bios.load_address = {0x5000, 0};
  bios.crc = lzh::crc16(Bytes(bios.compressed_size, 0xFF));  // its data is erased flash
  const Bytes bios_header = lzh::write_member_header(bios);
  std::fill(t.begin() + kSystemBiosWindow, t.begin() + kChainBytes, 0xFF);
  std::copy(bios_header.begin(), bios_header.end(), t.begin() + kSystemBiosWindow);

  for (const Bytes& m :
       {stored_member(0x4012, "oem0.bin", 16, 0x11), stored_member(0x4000, "logo.bin", 40, 0x22),
        stored_member(0x4086, "pci.rom", 24, 0x33)}) {
    t.insert(t.end(), m.begin(), m.end());
  }
  return t;
}

inline const Bytes& template_input() {
  static const Bytes t = make_template();
  return t;
}

// The input with the template behind it, cut at kMaxInput bytes.
inline Bytes effective_input(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, kMaxInput);
  Bytes in(data, data + size);
  const Bytes& t = template_input();
  if (in.size() < t.size())
    in.insert(in.end(), t.begin() + static_cast<std::ptrdiff_t>(size), t.end());
  return in;
}

// Makes the header sum (and, for a stored member whose data lies in the image, the CRC) of
// the member at `at` hold, so that mutated members are mostly sound ones. An ISA member's
// sum leaves out its load offset word, as the tool writes it.
inline void repair_member(Bytes& image, std::uint64_t at) {
  const auto member = std::span<std::uint8_t>(image).subspan(static_cast<std::size_t>(at));
  const std::size_t h = member[lzh::member_field::kHeaderSize];
  if (member.size() < h + 2 || h < 22) return;
  const std::uint32_t original = tolvan::get_u32(member, lzh::member_field::kOriginalSize);
  if (member[lzh::member_field::kMethodDigit] == '0' && member.size() - (h + 2) >= original) {
    tolvan::put_u16(member, h - 3, lzh::crc16(member.subspan(h + 2, original)));
  }
  const std::uint16_t segment = tolvan::get_u16(member, lzh::member_field::kLoadSegment);
  const std::uint16_t offset = tolvan::get_u16(member, lzh::member_field::kLoadOffset);
  const bool isa = segment >= 0x40A0 && segment <= 0x40A7;
  if (isa) tolvan::put_u16(member, lzh::member_field::kLoadOffset, 0);
  lzh::update_header_sum(member);
  if (isa) tolvan::put_u16(member, lzh::member_field::kLoadOffset, offset);
}

// repair_member for the System BIOS member and every member of the chain, where the layout
// reads them.
inline void repair_members(Bytes& image) {
  const auto layout = image::read_image_layout(image);
  if (!layout) return;
  if (lzh::has_member_method(tolvan::slice(image, layout->system_bios, lzh::kHeaderWindow))) {
    repair_member(image, layout->system_bios);
  }
  std::uint64_t p = layout->chain_start;
  while (p < image.size()) {
    const image::ChainEntry e = image::chain_entry_at(image, static_cast<std::uint32_t>(p));
    if (!e.is_member()) return;
    repair_member(image, p);
    p = e.next();
  }
}

// Builds the image of an input into `image`, reusing its storage: a fresh 128 KB or 320 KB
// allocation per input would cost more than the work on it.
inline void image_from_input(const std::uint8_t* data, std::size_t size, Bytes& image) {
  const Bytes in = effective_input(data, size);
  const std::uint8_t shape = in[kShape];
  image.assign((shape & kLargeBit) ? kLargeImage : kSmallImage, 0xFF);
  const Bytes& window = (shape & kOwnSystemBiosBit) ? in : template_input();
  std::copy(window.begin() + kSystemBiosWindow, window.begin() + kChainBytes, image.begin());
  const std::size_t chain = std::min(in.size() - kChainBytes, image.size() - kChainStart);
  std::copy(in.begin() + kChainBytes, in.begin() + static_cast<std::ptrdiff_t>(kChainBytes + chain),
            image.begin() + kChainStart);
  const std::size_t record_at = image.size() - image::kBlockSize + kTagPosition - kTagInWindow;
  std::copy(in.begin() + kRecordWindow, in.begin() + kSystemBiosWindow,
            image.begin() + static_cast<std::ptrdiff_t>(record_at));
  if (!(shape & kRawMembersBit)) repair_members(image);
}

inline unsigned member_choice(const std::uint8_t* data, std::size_t size) {
  return (size > kShape ? data[kShape] : template_input()[kShape]) >> 4;
}

// True when `bytes` reads with the same layout (the logo flags byte aside, which is data
// for the bitmap conversion and not a position).
inline bool reads_the_same(tolvan::ByteView bytes, const image::ImageLayout& before) {
  const auto after = image::read_image_layout(bytes);
  if (!after) return false;
  image::ImageLayout a = *after;
  a.logo_flags = before.logo_flags;
  return a.image_size == before.image_size && a.large_image == before.large_image &&
         a.bbss.block_start == before.bbss.block_start && a.bbss.position == before.bbss.position &&
         a.imd_check == before.imd_check && a.large_layout == before.large_layout &&
         a.area_end == before.area_end && a.checksum_page == before.checksum_page &&
         a.imd_area == before.imd_area && a.microcode_area == before.microcode_area &&
         a.first_member == before.first_member && a.chain_start == before.chain_start &&
         a.system_bios == before.system_bios && a.system_bios_space == before.system_bios_space;
}

// libFuzzer's own mutation, then the tag put back in its place (15 times in 16, so that
// images without the record are still tried). The image input starts `prefix` bytes into
// the fuzz input (bytes of a target's own come before it). A mutation that leaves the input
// too short to hold the tag is lengthened with the template's bytes.
inline std::size_t mutate_keeping_record(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                         unsigned int seed, std::size_t prefix = 0) {
  size = LLVMFuzzerMutate(data, size, max_size);
  const std::size_t tag_end = prefix + kRecordWindow + kTagInWindow + 6;
  if ((seed & 15) == 0 || max_size < tag_end) return size;
  if (size < prefix) {
    std::fill(data + size, data + prefix, std::uint8_t{0});
    size = prefix;
  }
  if (size < tag_end) {
    const Bytes& t = template_input();
    std::copy(t.begin() + static_cast<std::ptrdiff_t>(size - prefix),
              t.begin() + static_cast<std::ptrdiff_t>(tag_end - prefix), data + size);
    size = tag_end;
  }
  std::memcpy(data + prefix + kRecordWindow + kTagInWindow, kTag, 6);
  return size;
}

}  // namespace tolvan::fuzz
