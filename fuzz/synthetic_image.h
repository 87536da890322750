#pragma once
// The small images the image fuzz targets work on, built from a bounded input.
//
// An image is erased flash (0xFF) of the smallest size that has a layout (0x20000 bytes), or
// of the smallest large image (0x50000), with up to four places taken from the input, all in
// the last 128 KB (where the small image has them): the System BIOS window at its start, the
// chain at the start of the last 64 KB block, the BBSS record in it, and a patch anywhere.
// The erased flash before them is what a large image adds; the scans of an image pass it
// quickly, and its compressed area is never larger than a small image's.
//
//   input byte 0        shape: bit 0 large image; bit 1 the System BIOS header comes from
//                       the input (else a sound one, 16 bytes of data, load address 5000:0);
//                       bit 2 members as they come (else their header sums, and the CRCs
//                       of stored members, are made to hold); bit 3 a patch follows the
//                       System BIOS window; bits 4..7 are the target's own (the member a
//                       release takes, a decode budget)
//   input 1 .. 72       the BBSS record window, written so that its byte 32 is the tag's
//                       '*' at offset 0xE100 of the last 64 KB block (flags byte: byte 6)
//   input 73 .. 136     the System BIOS header window, at image size - 0x20000
//   with bit 3: 4 bytes, then a patch: the first three bytes are an offset into the last
//                       128 KB (little-endian, modulo 128 KB), the fourth the patch length L;
//                       the L bytes after them are written there last, over whatever lies
//                       there (a micro-code area, the IMD area, a boot-block VGA marker, ...)
//   the rest            the chain, from image size - 0x10000 (the chain start behind a System
//                       BIOS member of up to 64 KB)
//
// Input bytes past the end of a short input come from a sound template (normal layout,
// area end 0x2000 into the record's block, checksum page at 0x3000, three stored members),
// so that even an empty input is a whole image, and inputs longer than kMaxInput bytes are
// cut there. The area is small, so that the check's pass over the free space is short.
//
// What the members of an image expand to is bounded: a few bytes of an "-lh5-" stream can
// expand to megabytes, and each check of an image expands every member. Every compressed
// member header that comes from the input gets an original size of at most what is left of
// kExpansionBudget (headers claiming more than the inspection ever expands keep their size:
// they are never expanded), with its header sum made good again where it held. The members
// the commands add are small, so every image a target works on expands to little.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "image/chain.h"
#include "image/image_layout.h"
#include "inspect/image_report.h"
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
constexpr std::size_t kPatchHead = 4;

constexpr std::size_t kSmallImage = 0x20000;
constexpr std::size_t kLargeImage = 0x50000;
constexpr std::uint32_t kTagPosition = 0xE100;       // in the last 64 KB block
constexpr std::size_t kSystemBiosFromEnd = 0x20000;  // the System BIOS window
constexpr std::size_t kChainFromEnd = 0x10000;       // the chain
constexpr char kTag[] = "*BBSS*";

constexpr std::uint8_t kLargeBit = 0x01;
constexpr std::uint8_t kOwnSystemBiosBit = 0x02;
constexpr std::uint8_t kRawMembersBit = 0x04;
constexpr std::uint8_t kPatchBit = 0x08;

// What the compressed members of one image may expand to in all.
constexpr std::uint32_t kExpansionBudget = 0x4000;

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
  word(image::bbss::kChecksumPage, 0x3000);
  word(image::bbss::kAreaEnd, 0x2000);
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

// The input with the template behind it, cut at kMaxInput bytes, into `in` (reused).
inline void effective_input(const std::uint8_t* data, std::size_t size, Bytes& in) {
  size = std::min(size, kMaxInput);
  in.assign(data, data + size);
  const Bytes& t = template_input();
  if (in.size() < t.size())
    in.insert(in.end(), t.begin() + static_cast<std::ptrdiff_t>(size), t.end());
}

// True when the header of `member` sums as it stands, or with its load offset word taken
// as 0 (as an ISA member's does: `isa` is set then).
inline bool header_sum_holds(tolvan::ByteView member, bool& isa) {
  const std::size_t h = member[lzh::member_field::kHeaderSize];
  isa = false;
  if (member.size() < h + 2) return false;
  const std::uint8_t stored = member[lzh::member_field::kHeaderSum];
  const std::uint8_t sum = lzh::header_sum_of(member.subspan(2, h));
  if (sum == stored) return true;
  if (h < lzh::member_field::kLoadOffset) return false;  // the offset word is not summed
  const std::uint8_t offset_bytes = static_cast<std::uint8_t>(
      member[lzh::member_field::kLoadOffset] + member[lzh::member_field::kLoadOffset + 1]);
  isa = static_cast<std::uint8_t>(sum - offset_bytes) == stored;
  return isa;
}

// Makes the header sum of `member` hold again after a field changed, in the form it held
// in (with the load offset word taken as 0 for `isa`).
inline void resum_member(std::span<std::uint8_t> member, bool isa) {
  const std::uint16_t offset = tolvan::get_u16(member, lzh::member_field::kLoadOffset);
  if (isa) tolvan::put_u16(member, lzh::member_field::kLoadOffset, 0);
  lzh::update_header_sum(member);
  if (isa) tolvan::put_u16(member, lzh::member_field::kLoadOffset, offset);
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
  resum_member(member, segment >= 0x40A0 && segment <= 0x40A7);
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

// A part of the image that holds input bytes: [from, to).
struct Placed {
  std::size_t from = 0;
  std::size_t to = 0;
};

// Gives every compressed member header that starts in one of the places an original size
// within what is left of `budget` (see the top of this file).
inline void bound_expansion(Bytes& image, const Placed* places, std::size_t count) {
  std::uint32_t left = kExpansionBudget;
  for (std::size_t k = 0; k < count; ++k) {
    // A header whose method bytes come from the input may start two bytes before the place.
    const std::size_t from = places[k].from >= 2 ? places[k].from - 2 : 0;
    const std::size_t to = std::min(places[k].to, image.size() - lzh::member_field::kLoadOffset);
    for (std::size_t p = from; p < to; ++p) {
      if (image[p + 2] != '-' || image[p + 3] != 'l' || image[p + 4] != 'h' ||
          image[p + lzh::member_field::kMethodDigit] == '0') {
        continue;
      }
      const auto member = std::span<std::uint8_t>(image).subspan(p);
      const std::uint32_t original = tolvan::get_u32(member, lzh::member_field::kOriginalSize);
      if (original > inspect::kMaxDecodedSize) continue;  // never expanded
      const std::uint32_t bounded = std::min(original, left);
      left -= bounded;
      if (bounded == original) continue;
      bool isa = false;
      const bool held = header_sum_holds(member, isa);
      tolvan::put_u32(member, lzh::member_field::kOriginalSize, bounded);
      if (held) resum_member(member, isa);
    }
  }
}

// Builds the image of an input into `image`, reusing its storage: a fresh 128 KB or 320 KB
// allocation per input would cost more than the work on it.
inline void image_from_input(const std::uint8_t* data, std::size_t size, Bytes& image) {
  static Bytes in;
  effective_input(data, size, in);
  const std::uint8_t shape = in[kShape];
  image.assign((shape & kLargeBit) ? kLargeImage : kSmallImage, 0xFF);
  const std::size_t bios_at = image.size() - kSystemBiosFromEnd;
  const std::size_t chain_at = image.size() - kChainFromEnd;
  const Bytes& window = (shape & kOwnSystemBiosBit) ? in : template_input();
  std::copy(window.begin() + kSystemBiosWindow, window.begin() + kChainBytes,
            image.begin() + static_cast<std::ptrdiff_t>(bios_at));

  std::size_t next = kChainBytes;
  Placed patch;
  if ((shape & kPatchBit) && in.size() >= kChainBytes + kPatchHead) {
    const std::uint32_t offset = tolvan::get_u32(in, kChainBytes) & 0xFFFFFF;
    const std::size_t length =
        std::min<std::size_t>(in[kChainBytes + 3], in.size() - kChainBytes - kPatchHead);
    patch.from = bios_at + offset % kSystemBiosFromEnd;
    patch.to = std::min(patch.from + length, image.size());
    next = kChainBytes + kPatchHead + length;
  }
  const std::size_t chain = std::min(in.size() - next, kChainFromEnd);
  std::copy(in.begin() + static_cast<std::ptrdiff_t>(next),
            in.begin() + static_cast<std::ptrdiff_t>(next + chain),
            image.begin() + static_cast<std::ptrdiff_t>(chain_at));
  const std::size_t record_at = image.size() - image::kBlockSize + kTagPosition - kTagInWindow;
  std::copy(in.begin() + kRecordWindow, in.begin() + kSystemBiosWindow,
            image.begin() + static_cast<std::ptrdiff_t>(record_at));
  if (patch.to > patch.from) {
    const auto patch_bytes = in.begin() + static_cast<std::ptrdiff_t>(kChainBytes + kPatchHead);
    std::copy(patch_bytes, patch_bytes + static_cast<std::ptrdiff_t>(patch.to - patch.from),
              image.begin() + static_cast<std::ptrdiff_t>(patch.from));
  }
  if (!(shape & kRawMembersBit)) repair_members(image);
  const Placed places[] = {
      {bios_at, bios_at + kSystemBiosWindowSize}, {chain_at, chain_at + chain}, patch};
  bound_expansion(image, places, std::size(places));
}

// The target's own four bits of the shape byte.
inline unsigned shape_choice(const std::uint8_t* data, std::size_t size) {
  return (size > kShape ? data[kShape] : template_input()[kShape]) >> 4;
}

// A hash of the whole input (FNV-1a), for the targets that do costly extra work for some
// inputs only. Chosen by the hash, not by input bits, so that the share of inputs doing it
// stays what it is meant to be: the mutations of a corpus input would keep its bits (most
// leave the first bytes alone), and the inputs that do the extra work reach more edges and
// fill the corpus, so that a choice by bits ends up made for most inputs.
inline std::uint32_t input_hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// True for one input in 2^bits, by `lane` (0, 1, ...: independent choices of one input).
inline bool sampled(std::uint32_t hash, unsigned bits, unsigned lane = 0) {
  return ((hash >> (32 - bits * (lane + 1))) & ((1u << bits) - 1)) == 0;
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
