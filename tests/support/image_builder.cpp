/*
 * Builds a flash image from a plan and reads images back for comparison. Building starts from
 * erased bytes and lays the parts over each other in a fixed order, with the checksum finish last
 * because it must see the final bytes. The plan's words are turned into positions by small helpers
 * here, while layout_of and read_members look only at the image bytes through the image library,
 * so they show what that library finds and not what the plan asked for.
 */
#include "support/image_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/chain.h"
#include "image/component_types.h"
#include "image/image_checksums.h"
#include "lzh/crc16.h"
#include "lzh/member_header.h"

namespace tolvan::testing {
namespace {

constexpr std::uint32_t kMicrocodeSlotSize = 2048;

// Copies `bytes` to `at`, as far as the image goes.
void put_bytes(Bytes& image, std::uint64_t at, ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) tolvan::put_u8(image, at + i, bytes[i]);
}

void put_text(Bytes& image, std::uint64_t at, std::string_view text) {
  put_bytes(image, at, bytes_of(text));
}

// A stored System BIOS member whose span (H + 3 + compressed size) is `span`.
Bytes system_bios_member(const ImagePlan& plan) {
  MemberPlan m;
  m.segment = image::kSystemBiosSegment;
  m.name = plan.system_bios_name;
  // H is the name length + 25; the other 3 are two more header bytes and the end mark. With
  // "sysbios.bin" (11 characters) the overhead is 39, so a span of 0x8000 leaves 32729 data bytes.
  // A span at or below the overhead gives a member without data.
  const std::uint64_t overhead = m.name.size() + 25 + 3;
  const std::uint64_t size =
      plan.system_bios_span > overhead ? plan.system_bios_span - overhead : 0;
  m.data.resize(size);
  // A pattern without "-lh" in it, so that the first member found is this one.
  for (std::size_t i = 0; i < size; ++i) m.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return make_stored_member(m);
}

// 0x40000 bytes with the record in the last block give 0x30000; 0x80000 with it one block earlier
// give 0x60000. The image must be at least as large as the amount subtracted, or the unsigned
// result wraps.
std::uint32_t bbss_block_start(const ImagePlan& plan) {
  return plan.size - (plan.bbss_in_last_block ? 0x10000u : 0x20000u);
}

// Both conditions are needed: an image of 0x40000 bytes has just four blocks and stays normal
// whatever the low nibble of C is.
bool large_layout(const ImagePlan& plan) {
  return plan.size / 0x10000 > 4 && (plan.checksum_page_word & 0xFu) != 0;
}

void write_bbss(Bytes& image, const ImagePlan& plan) {
  const std::uint64_t blk = bbss_block_start(plan);
  const std::uint64_t tag = blk + plan.bbss_position;
  put_text(image, tag, "*BBSS*");
  // Nearer the block start than 26 bytes, the flags byte would fall into the block before, so it
  // is left out.
  if (plan.bbss_position >= 26) tolvan::put_u8(image, tag - 26, plan.bbss_flags);
  tolvan::put_u16(image, tag + 6, plan.page_locator_word);
  tolvan::put_u16(image, tag + 8, plan.checksum_page_word);
  tolvan::put_u16(image, tag + 12, plan.area_end_word);
  tolvan::put_u16(image, tag + 18, plan.imd_area_word);
  tolvan::put_u16(image, tag + 33, plan.microcode_word);
  // Tests for presence, not for a non-zero value: an adjust word of 0 is written as well, and only
  // a missing one leaves the bytes as they are.
  if (plan.page_adjust_word) {
    tolvan::put_u16(image, blk + (plan.page_locator_word & 0xF000u) + 0x0A, *plan.page_adjust_word);
  }
}

// In the large layout the low nibble is the bank and the rest the offset: 0xF007 gives 0x70000 +
// 0xF000 = 0x7F000. In the normal layout only the top nibble counts, from the BBSS block: 0xF000
// gives 0x30000 + 0xF000 = 0x3F000.
std::uint64_t imd_area_of(const ImagePlan& plan) {
  const std::uint16_t b = plan.imd_area_word;
  if (large_layout(plan)) return (b & 0xFu) * 0x10000ull + (b & 0xFFF0u);
  return bbss_block_start(plan) + (b & 0xF000u);
}

}  // namespace

ImagePlan normal_image() {
  ImagePlan s;
  s.size = 0x40000;
  s.bbss_in_last_block = true;
  s.bbss_position = 0xE100;
  s.checksum_page_word = 0xC000;
  s.area_end_word = 0xC000;
  s.imd_area_word = 0xF000;
  s.microcode_word = 0xD000;
  return s;
}

ImagePlan large_image() {
  ImagePlan s;
  s.size = 0x80000;
  s.bbss_in_last_block = false;
  s.bbss_position = 0x6100;
  s.page_locator_word = 0x600E;  // bank 14, page 0x6000 moved on by 0xF000 -> 0x5000
  // 0x6000 + 0xF000 is 0x15000, which in 16 bits is 0x5000: the same page as the area end below.
  s.page_adjust_word = 0xF000;
  s.checksum_page_word = 0x0001;  // non-zero low nibble: large layout
  s.area_end_word = 0x5000;
  s.imd_area_word = 0xF007;   // bank 7, offset 0xF000
  s.microcode_word = 0x8006;  // bank 6, offset 0x8000
  s.first_member_offset = 0x10000;
  return s;
}

ImagePlan area_to_bbss_block_image(std::uint32_t size) {
  ImagePlan s;
  s.size = size;
  s.bbss_in_last_block = false;
  s.bbss_position = 0xFF00;
  s.page_locator_word = 0x000E;  // bank 14 (the BBSS block), page 0
  s.page_adjust_word = 0x0000;
  s.checksum_page_word = 0x0001;  // non-zero low nibble: large layout
  s.area_end_word = 0x0000;
  // This position does not follow `size`: bank 14 gives 0xE0000 + 0x2000 = 0xE2000, which lies
  // past the end of a 0x80000 image.
  s.imd_area_word = 0x200E;
  s.microcode_word = 0x400E;
  s.first_member_offset = 0x10000;
  return s;
}

MemberPlan member_with_span(std::uint16_t segment, std::string name, std::uint64_t span,
                            std::uint8_t fill) {
  MemberPlan m{.segment = segment, .name = std::move(name)};
  // Measured on a member without data, so it includes the name and the end mark. A span equal to
  // it gives empty data; a smaller one would wrap in the subtraction below, hence the throw.
  const std::uint64_t overhead = make_member_file(m).size();
  if (span < overhead) throw std::runtime_error("span too short for the member's header");
  m.data.assign(span - overhead, fill);
  return m;
}

Bytes make_stored_member(const MemberPlan& plan) {
  // Raw bytes win over every other field of the plan, and no sum or CRC is corrected in them.
  if (plan.raw) return *plan.raw;
  lzh::NewMemberHeader h;
  h.method_digit = '0';
  h.compressed_size = static_cast<std::uint32_t>(plan.data.size());
  h.original_size = h.compressed_size;
  h.load_address = {plan.segment, plan.offset};
  h.name = plan.name;
  h.crc = lzh::crc16(plan.data);
  Bytes member = lzh::write_member_header(h);
  member.insert(member.end(), plan.data.begin(), plan.data.end());
  return member;
}

Bytes make_member_file(const MemberPlan& plan) {
  Bytes file = make_stored_member(plan);
  file.push_back(0x00);
  return file;
}

Bytes build_image(const ImagePlan& plan) {
  Bytes image(plan.size, 0xFF);

  std::uint64_t p = 0;
  if (plan.system_bios != SystemBiosPlace::none) {
    const Bytes sys = system_bios_member(plan);
    const bool top = plan.system_bios == SystemBiosPlace::top;
    const std::uint64_t at = top ? plan.size - 0x20000ull : plan.first_member_offset;
    put_bytes(image, at, sys);
    tolvan::put_u8(image, at + sys.size(), 0x00);
    // The System BIOS takes at least 64 KB of space: at 0x10000 with span 0x8000 the chain starts
    // at 0x20000, while a span of 0x18000 would move it to 0x28001.
    p = top ? 0 : at + std::max<std::uint64_t>(plan.system_bios_span + 1ull, 0x10000);
  }
  for (const MemberPlan& m : plan.members) {
    const Bytes file = make_member_file(m);
    put_bytes(image, p, file);
    // The size includes the end mark, so the next header follows it without a gap. Nothing stops
    // the chain at the area end.
    p += file.size();
  }

  if (plan.write_bbss) write_bbss(image, plan);
  tolvan::put_u8(image, plan.size - 0x1FA6ull, plan.logo_flags);
  if (plan.imd_signature) put_text(image, imd_area_of(plan), "IMD$");

  // The block count alone is passed, not large_layout(), so the low nibble of C plays no part in
  // this call.
  const std::uint64_t microcode = image::microcode_area_offset(
      plan.size / 0x10000 > 4, bbss_block_start(plan), plan.microcode_word);
  for (std::size_t i = 0; i < plan.microcode_slots.size(); ++i) {
    Bytes slot = plan.microcode_slots[i];
    slot.resize(kMicrocodeSlotSize, 0xFF);
    put_bytes(image, microcode + i * kMicrocodeSlotSize, slot);
  }

  if (plan.btvga_marker) {
    const std::uint64_t at = plan.size - 0x20000ull + *plan.btvga_marker;
    put_text(image, at, "BtBkVgaRom");
    // The 10 characters of the text and these 6 zeros make up the 16-byte record.
    put_bytes(image, at + 10, Bytes(6, 0x00));
    put_bytes(image, at + 16, plan.btvga_rom);
  }

  // The layout is read from the bytes just written, so a plan whose image is refused throws here.
  if (plan.finish) image::finish_image(image, layout_of(image));
  return image;
}

image::ImageLayout layout_of(ByteView image) {
  const auto result = image::read_image_layout(image);
  if (!result) throw std::runtime_error("image refused: " + result.message());
  return *result;
}

std::vector<FoundMember> read_members(ByteView image) {
  const auto layout = image::read_image_layout(image);
  // Unlike layout_of this does not throw, so a refused image looks the same as one without
  // members.
  if (!layout) return {};
  std::vector<FoundMember> found;
  for (const image::ChainEntry& e :
       image::chain_members(image, layout->chain_start, image.size())) {
    FoundMember m;
    m.offset = e.offset;
    m.span = e.span;
    m.segment = e.load_segment();
    m.load_offset = e.load_offset();
    m.name = e.stored_name();
    // Skips the first two header bytes and takes the five characters of the method, such as
    // "-lh0-".
    m.method.assign(e.window.begin() + 2, e.window.begin() + 7);
    const ByteView data = tolvan::slice(image, e.offset + e.header.size(), e.compressed_size());
    m.data.assign(data.begin(), data.end());
    found.push_back(std::move(m));
  }
  return found;
}

void write_file(const std::filesystem::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace tolvan::testing
