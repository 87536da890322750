#pragma once
// Synthetic BIOS images for tests. An image starts as erased flash (0xFF); the builder then
// writes, in this order (later writes win where positions meet): the System BIOS member,
// the chain of members (each followed by one 0x00 end-mark byte, as members copied from a
// member file are), the BBSS record and the words it points to, the logo flags byte, the
// IMD area signature, the micro-code slots and the boot-block VGA marker and ROM.
//
// Start from normal_image() (0x40000 bytes), large_image() (0x80000 bytes, large layout) or
// area_to_bbss_block_image() (the large layout of real images of 512 KB to 2 MB) and change
// what a test is about. Members are stored ("-lh0-") with a correct header sum
// and CRC unless `raw` bytes are given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "image/image_layout.h"

namespace tolvan::testing {

using tolvan::Bytes;
using tolvan::ByteView;

struct MemberPlan {
  std::uint16_t segment = 0x4000;  // load segment word (offset 17)
  std::uint16_t offset = 0;        // load offset word (offset 15)
  std::string name = "comp.bin";   // stored name
  Bytes data = {};                 // component data, stored as is
  // Whole member bytes to write instead (e.g. a "-lh5-" member or a damaged header). The
  // builder adds the 0x00 end mark after them as after any member.
  std::optional<Bytes> raw = std::nullopt;
};

enum class SystemBiosPlace {
  first_member,  // at first_member_offset (0 on a normal image); the chain follows its space
  top,           // at image size - 0x20000, the chain starts at 0 (normal images only)
  none,          // no System BIOS member at all; the chain starts at 0
};

struct ImagePlan {
  std::uint32_t size = 0x40000;

  // BBSS record. The tag is written at bbss_position of the last 64 KB block, or of the
  // block before it when bbss_in_last_block is false.
  bool write_bbss = true;
  bool bbss_in_last_block = true;
  std::uint16_t bbss_position = 0xE100;
  std::uint8_t bbss_flags = 0;           // at tag - 26; bit 1 (0x02) sets the IMD check
  std::uint16_t page_locator_word = 0;   // D, tag + 6 (large layout)
  std::uint16_t checksum_page_word = 0;  // C, tag + 8; low nibble != 0: large layout
  std::uint16_t area_end_word = 0;       // A, tag + 12
  std::uint16_t imd_area_word = 0;       // B, tag + 18
  std::uint16_t microcode_word = 0;      // M, tag + 33
  // Large layout: the word at BBSS block offset (D & 0xF000) + 0x0A that moves the page.
  std::optional<std::uint16_t> page_adjust_word = std::nullopt;

  bool imd_signature = false;   // "IMD$" at the start of the IMD area (as the BBSS gives it)
  std::uint8_t logo_flags = 0;  // at image size - 0x1FA6

  // Micro-code slots (each cut or padded with 0xFF to 2048 bytes) written one every 2048
  // bytes from the micro-code area that the BBSS word M gives.
  std::vector<Bytes> microcode_slots = {};

  SystemBiosPlace system_bios = SystemBiosPlace::first_member;
  std::uint32_t first_member_offset = 0;    // large images: where the System BIOS member sits
  std::uint32_t system_bios_span = 0x8000;  // H + 3 + compressed size (>= name + 28)
  std::string system_bios_name = "sysbios.bin";

  std::vector<MemberPlan> members = {};  // the chain, in order, from the chain start

  // Boot-block VGA marker record at this offset relative to image size - 0x20000, with
  // btvga_rom (if any) right after the 16-byte record.
  std::optional<std::uint32_t> btvga_marker = std::nullopt;
  Bytes btvga_rom = {};

  // Run the checksum finish on the built image (default: checksums left as they come).
  bool finish = false;
};

// 0x40000 bytes, normal layout, BBSS at 0x3E100 (last block): area end 0x3C000, checksum
// page 0x3C000, IMD area 0x3F000, micro-code area 0x3D000, System BIOS member at 0 with span
// 0x8000 (chain start 0x10000), no members.
ImagePlan normal_image();

// 0x80000 bytes, large layout, BBSS at 0x66100 (block 0x60000): System BIOS member at
// 0x10000 with span 0x8000 (chain start 0x20000), area end 0x65000, checksum page 0x65000
// (D = 0x600E with the adjust word 0xF000 at 0x6600A), IMD area 0x7F000, micro-code area
// 0x68000, no members.
ImagePlan large_image();

// The large layout of many real images (and of most of the layout gallery, whose builder
// is not ours), for sizes of 0x80000 bytes and more: the BBSS tag at 0xFF00 of the block at
// size - 0x20000 with D = 0x000E, C = 0x0001, A = 0, B = 0x200E, M = 0x400E and the page word
// 0 at that block's offset 0x0A. The area ends at the BBSS block start (size - 0x20000), the
// checksum page is the page there (bank 14, page 0), so the page word is the 11th byte past
// the area end, in the room an add may use; IMD area 0xE2000, micro-code area 0xE4000 (no
// IMD check). System BIOS member at 0x10000 with span 0x8000: chain start 0x20000.
ImagePlan area_to_bbss_block_image(std::uint32_t size = 0x80000);

// A stored member whose span in the chain (header, data and the end mark) is `span` bytes.
MemberPlan member_with_span(std::uint16_t segment, std::string name, std::uint64_t span,
                            std::uint8_t fill = 0x42);

Bytes build_image(const ImagePlan& plan);

// The member bytes (header and data, no end mark) of a stored member.
Bytes make_stored_member(const MemberPlan& plan);
// A member file as encode_member leaves it: the member followed by the end mark 0x00.
Bytes make_member_file(const MemberPlan& plan);

struct FoundMember {
  std::uint32_t offset = 0;
  std::uint64_t span = 0;
  std::uint16_t segment = 0;
  std::uint16_t load_offset = 0;
  std::string name;
  std::string method;  // "-lh0-", "-lh5-", ...
  Bytes data;          // the compressed size bytes after the header
};

// The component members of an image: the chain from the layout's chain start up to the
// first position that is not a member (no area-end bound). Empty when the layout is refused.
std::vector<FoundMember> read_members(ByteView image);

// The layout of an image as read_image_layout sees it; throws std::runtime_error with the
// reason when the image is refused, so that a test fails loudly.
image::ImageLayout layout_of(ByteView image);

// Files for CLI tests.
void write_file(const std::filesystem::path& path, ByteView bytes);
Bytes read_file(const std::filesystem::path& path);

// Bytes of a text, for member data and names.
Bytes bytes_of(std::string_view text);

}  // namespace tolvan::testing
