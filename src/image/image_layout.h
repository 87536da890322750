#pragma once
// Where things lie in a BIOS image. Many positions count from the image's end; the BBSS
// record (tag "*BBSS*" in the last 128 KB) gives in 16-bit words where the compressed area
// ends, where its checksum bytes and the image checksum live and where the micro-code area
// is. The compressed area holds the System BIOS member, then the chain of component members,
// then erased flash (0xFF) up to the area end.
//
// All functions work on the whole image in memory and never read outside it.

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "image/fit_rule.h"  // kAreaEndSlack, the room an add may use past the area end

namespace tolvan::image {

constexpr std::uint32_t kBlockSize = 0x10000;        // the image is addressed in 64 KB blocks
constexpr std::uint32_t kMinImageSize = 0x20000;     // the BBSS search covers the last 128 KB
constexpr std::uint32_t kLargeImageSize = 0x50000;   // size / 0x10000 > 4
constexpr std::uint32_t kLogoFlagsFromEnd = 0x1FA6;  // logo flags byte at size - 0x1FA6
constexpr std::uint32_t kChecksumPageSize = 0x1000;
constexpr std::uint32_t kImdAreaSize = 0x400;

// Fields of the BBSS record, counted from the tag's first character.
namespace bbss {
constexpr int kFlags = -26;         // byte; bit 1 (0x02): IMD check
constexpr int kPageLocator = 6;     // word D: checksum page in the large layout
constexpr int kChecksumPage = 8;    // word C: checksum page; low nibble: large layout
constexpr int kAreaEnd = 12;        // word A
constexpr int kImdArea = 18;        // word B
constexpr int kMicrocodeArea = 33;  // word M
constexpr std::uint8_t kImdCheckBit = 0x02;
// The flags byte and every word up to offset 34 must lie in the tag's 64 KB block.
constexpr std::uint32_t kFirstPosition = 26;
constexpr std::uint32_t kLastPosition = kBlockSize - 1 - 34;  // 0xFFDD
}  // namespace bbss

struct BbssRecord {
  std::uint32_t block_start = 0;  // start of the 64 KB block in which the tag was found
  std::uint16_t position = 0;     // offset of the tag's '*' in that block
  std::uint32_t offset() const { return block_start + position; }
};

// Searches the `block_count` 64 KB blocks from `start` in turn for "*BBSS*" (exact compare)
// at the positions 0 .. 0xFFF9 of each block; the first hit wins. A block cut by the image
// end is searched as far as it goes.
std::optional<BbssRecord> find_bbss_record(ByteView image, std::uint32_t start,
                                           unsigned block_count);

struct ImageLayout {
  std::uint32_t image_size = 0;
  bool large_image = false;     // at least 0x50000 bytes
  std::uint8_t logo_flags = 0;  // byte at image size - 0x1FA6
  BbssRecord bbss;
  bool imd_check = false;               // bit 1 of the BBSS flags byte
  bool large_layout = false;            // large image and a non-zero low nibble in word C
  std::uint32_t area_end = 0;           // end (exclusive) of the compressed area
  std::uint32_t checksum_page = 0;      // 4 KB page; its last two bytes are the area checksums
  std::uint32_t imd_area = 0;           // 1 KB area of the image sum word when imd_check is set
  std::uint32_t microcode_area = 0;     // start of the 64 KB micro-code window (may lie past
                                        // the image end: the window is then short or empty)
  std::uint32_t first_member = 0;       // the System BIOS member on a large image; else 0
  std::uint32_t chain_start = 0;        // first component member
  std::uint32_t system_bios = 0;        // offset of the System BIOS member
  std::uint32_t system_bios_space = 0;  // see read_image_layout
};

// Works out the layout of an image, or says why the image cannot be worked on (the error's
// message: a short text for the message that names the image). Refused are: images smaller than 128
// KB, larger than 4 GB or of odd size (the image sum is a sum of 16-bit words); images without
// "*BBSS*" in their last 128 KB; a record whose flags byte (tag - 26) or words (up to
// tag + 34) lie outside the tag's 64 KB block; a large image without any "-lh" (any letter
// case); a checksum page, or with the IMD check an IMD area, that does not lie wholly
// inside the image (the checksum finish could not keep such an image right). Nothing else:
// a layout whose written regions cover what it is read from is read as any other (see
// layout_hazards.h; the write guard keeps commands from changing how it reads).
//
// System BIOS and chain start: on a large image the System BIOS member is the first "-lh"
// found (at positions 2 .. 0xFFFC of each 64 KB block, minus 2) and the chain starts its
// System BIOS space after it. On a smaller image that starts with a 5000:0 member the chain
// starts its System BIOS space after offset 0; otherwise the chain starts at 0, the area end
// becomes image size - 0x20000 and the System BIOS member is the one at that offset. The
// System BIOS space is max(span + 1, 0x10000), cut to end at the image end when the member
// claims more than the image holds (the chain is then empty).
Result<ImageLayout> read_image_layout(ByteView image);

// Micro-code area of a BBSS word M: on a large image bank (M & 0xF) plus (M & 0xFFF0),
// counted from the file start; otherwise the BBSS block start plus M.
std::uint32_t microcode_area_offset(bool large_image, std::uint32_t bbss_block_start,
                                    std::uint16_t word);

// Offset of the word that moves the large layout's checksum page: offset 0x0A of the 4 KB
// page of the BBSS block that the high nibble of the page locator D gives.
std::uint64_t checksum_page_word_offset(ByteView image, const BbssRecord& record);

// Position at which the listing and add walks stop: area end - 64, or 0 when the area end is
// below 64 (the walks then stop after their first member).
std::uint32_t walk_bound(const ImageLayout& layout);

}  // namespace tolvan::image
