#pragma once
// The facts of one image, gathered once: what "/D" shows and more. The text listing, the
// JSON listing, the check and the HTML report all read these, so their figures cannot
// disagree. inspect_image is a pure function of the bytes; it never fails: an image whose
// layout cannot be read gives a report with the reason and nothing else.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "formats/rom_facts.h"
#include "image/image_layout.h"
#include "image/space_figures.h"

namespace tolvan::inspect {

// A compressed member may claim any original size; the inspection expands at most this much
// of one member (no BIOS component comes near it), so no image can make it run for long or
// take much memory. Members claiming more are not expanded (too_large).
inline constexpr std::uint64_t kMaxDecodedSize = std::uint64_t{64} << 20;
// A few bytes of data can expand to that much, so what one inspection expands in all is
// bounded as well: once its members have expanded to this many bytes, the members after
// them are not expanded (over_budget). No image comes near it by its components; without
// it an image of many such members kept the check, and every guarded write, busy for hours.
inline constexpr std::uint64_t kMaxInspectionDecode = std::uint64_t{1} << 30;

// How a member's data came back through the decoder.
enum class DecodeStatus : std::uint8_t {
  decoded,         // every original-size byte came back
  failed,          // the decoder stopped ("Bad table", "Can't read", ...): see decode_message
  unknown_method,  // not -lh0-, -lh4- or -lh5-: the tool cannot expand it
  too_large,       // the original size claims more than the inspection expands
  over_budget,     // the members before it expanded to kMaxInspectionDecode bytes already
};

inline constexpr std::size_t kDataHeadSize = 8;

struct MemberFacts {
  unsigned index = 0;  // 0: the System BIOS member; the chain counts from 1, as "/D" does
  std::uint32_t offset = 0;
  std::uint64_t span = 0;  // H + 3 + compressed size: the member and the byte after it
  // Bytes the member's header and data take in the image: H + 2 plus the data the decoder
  // reads (the compressed size; the original size for a stored member).
  std::uint64_t extent = 0;
  std::string method;  // the five method bytes, control bytes shown as '?'
  char method_digit = '\0';
  std::uint32_t compressed_size = 0;
  std::uint32_t original_size = 0;
  std::uint16_t load_segment = 0;
  std::uint16_t load_offset = 0;
  std::uint8_t header_size = 0;  // H
  std::uint8_t header_sum_stored = 0;
  std::uint8_t header_sum_computed = 0;
  // The sum matches as the header stands, or with the load offset word taken as 0 (an ISA
  // ROM keeps its ISA address there; its sum is that of the header with the word 0).
  // The stored sum holds, or holds with the load offset word read as 0 on a member whose
  // readers all read it so (option ROMs in 0x4080 to 0x40A7, whose ISA address an add
  // writes there after the sum).
  bool header_sum_ok = false;
  bool header_sum_with_zero_offset = false;  // the sum holds with that word read as 0

  std::uint8_t type_code = 0;  // option code of the member's type (0: none)
  std::string option;          // its switch, "/vga", "/group", "/other" ...
  std::string item_name;       // the listing name, without its padding
  std::string listing_name;    // the 16-character listing name "/D" prints

  std::string stored_name;  // the stored name's bytes, whole, up to the name field's first 0 byte
  // The stored name with control and non-ASCII bytes shown as '?', and its bytes in hex
  // when it holds any such byte (empty otherwise).
  std::string stored_name_text;
  std::string stored_name_hex;

  std::uint16_t crc_stored = 0;
  // Only a header ending in the trailer the encoder writes (OS id 0x20, no extended header)
  // carries a usable CRC; the padding of stored-mode members moves those bytes.
  bool crc_usable = false;
  std::optional<std::uint16_t> crc_computed;  // CRC-16 of the decoded data, when decoded
  DecodeStatus decode = DecodeStatus::decoded;
  std::string decode_message;  // the decoder's stop message, when it failed
  std::uint64_t decoded_size = 0;
  // An option ROM's own facts: for every decoded member of a VGA, PCI or ISA slot, and for
  // an "/other" member whose data starts 55 AA.
  std::optional<formats::RomFacts> rom;
  // The first bytes of the decoded data (up to kDataHeadSize; what a file type is told by).
  Bytes data_head;

  bool crc_matches() const { return !crc_usable || (crc_computed && *crc_computed == crc_stored); }
};

// Where the chain walk of the listing ended, and why.
enum class ChainEnd : std::uint8_t {
  erased,      // erased flash (compressed size 0xFFFFFFFF): free space begins there
  bound,       // the next position is at or above area end - 64: the listing walk stops
  not_member,  // bytes that are neither a member nor erased flash
  truncated,   // a member header or data cut by the image end
};

struct MicrocodeSlotFacts {
  int member_index = -1;     // -1: the image's micro-code area; else the CPU micro code member
  std::uint32_t offset = 0;  // file offset (area) or offset in the member's decoded data
  bool update_record = false;
  bool bridge_record = false;
  // Update record: revision byte, processor signature word, package name.
  std::uint8_t update_id = 0;
  std::uint16_t cpuid = 0;
  std::string package;
  // Bridge record: the two bridge IDs, its update ID and CPUID words.
  std::uint32_t north_bridge = 0;
  std::uint32_t south_bridge = 0;
  std::uint16_t bridge_update_id = 0;
  std::uint16_t bridge_cpuid = 0;
};

struct BtvgaFacts {
  bool marker_found = false;
  std::uint32_t marker_offset = 0;  // file offset of the marker record
  std::uint32_t area_offset = 0;    // file offset just past the marker: where the ROM goes
  std::int64_t room = 0;            // bytes up to the last 8 KB (negative: none)
  bool rom_present = false;         // the area begins 55 AA
  std::uint32_t rom_length = 0;     // byte 2 x 512
  bool rom_fits = false;            // the ROM's length lies inside the area
  std::uint8_t rom_sum = 0;         // 8-bit sum of the ROM's length bytes (0 when sound)
};

struct ChecksumFacts {
  std::uint32_t area_sum_offset = 0;  // checksum page + 0xFFE; the companion byte follows
  std::uint8_t area_sum_stored = 0;
  std::uint8_t area_sum_computed = 0;
  std::uint8_t companion = 0;
  bool imd_check = false;
  bool imd_signature = false;          // "IMD$": the image sum is someone else's; not checked
  std::uint32_t image_sum_offset = 0;  // the IMD area, or image size - 0x1FAC
  std::uint16_t word_sum = 0;          // of the whole image
  std::uint8_t byte_sum = 0;           // of the whole image
  bool area_sum_holds = false;         // true when it cannot be checked
  // False where the field the finish writes after the area sum byte (the image sum word, or
  // the IMD area) lies in the bytes the area sum covers: the image alone does not tell what
  // the area sum byte must be. The reason names that field.
  bool area_sum_checked = true;
  std::string area_sum_unchecked_reason;
  bool word_sum_holds = false;  // true when not ours to check (IMD signature)
  bool imd_area_holds = true;   // IMD check without signature: the area as the finish leaves it
                                // and the byte sum 0
  bool holds() const { return area_sum_holds && word_sum_holds && imd_area_holds; }
};

// The erased flash from the chain's end up to the area end, where a chain ends in erased
// flash. A field the checksum finish writes (the area checksum bytes; the image sum word,
// or the IMD area with the IMD check) may lie in it and cut it in two: an add may then fill
// only the part before that field.
struct FreeSpaceFacts {
  bool known = false;        // the chain ends in erased flash (or at the walk's bound)
  std::uint64_t from = 0;    // the chain's end
  std::uint64_t to = 0;      // the area end (at least `from`)
  std::string cut_by;        // the first finish field in it ("the area checksum bytes"), or ""
  std::uint64_t cut_at = 0;  // where that field begins
  std::uint64_t size() const { return to - from; }
  // The free bytes before the field that cuts the space (all of it when none does).
  std::uint64_t before_cut() const { return cut_by.empty() ? size() : cut_at - from; }
};

struct ImageReport {
  std::uint32_t image_size = 0;
  std::optional<std::string> layout_error;  // set: the layout cannot be read; nothing else is
  image::ImageLayout layout;

  std::optional<MemberFacts> system_bios;  // none when no member lies where it should
  std::vector<MemberFacts> members;        // the listing walk's members, chain order
  ChainEnd chain_end = ChainEnd::erased;
  std::uint64_t chain_end_offset = 0;  // where the walk stopped

  image::SpaceFigures space;
  std::vector<MicrocodeSlotFacts> microcode;
  BtvgaFacts btvga;
  ChecksumFacts checksums;
  FreeSpaceFacts free_space;
};

// `decode_budget`: the most the members of the image are expanded to in all (see
// kMaxInspectionDecode).
ImageReport inspect_image(ByteView image, std::uint64_t decode_budget = kMaxInspectionDecode);

// The decoded data of the System BIOS member (when the report has one) and of each chain
// member, in that order, expanded within `decode_budget` as inspect_image expands them:
// a member that inspect_image could not or did not decode gives nothing.
std::vector<std::optional<Bytes>> decoded_members(
    ByteView image, const ImageReport& report, std::uint64_t decode_budget = kMaxInspectionDecode);

// inspect_image and decoded_members in one pass: the data decoded while the facts are read
// goes to `decoded` (empty for an image whose layout cannot be read).
ImageReport inspect_image(ByteView image, std::uint64_t decode_budget,
                          std::vector<std::optional<Bytes>>& decoded);

// The decoded data of one member of `image` (as inspect_image found it), or why it does not
// decode.
Result<Bytes> member_data(ByteView image, const MemberFacts& member);

// A digest (FNV-1a, 16 hex digits) of bytes.
std::string bytes_digest(ByteView bytes);
// A digest of the bytes from..to of the image (cut at its end), the bytes that commands
// write whatever members lie there left out: the checksum fields the finish writes and the
// boot-block VGA area.
std::string own_bytes_digest(ByteView image, const ImageReport& report, std::uint64_t from,
                             std::uint64_t to);
// A digest of a member's own bytes, which a member moved whole keeps and an edit elsewhere
// never changes: its header, and its data as far as its span goes (what a stored member's
// original size claims past its span belongs to what follows it) and as far as members lie
// (the System BIOS member before the chain start, a chain member up to the 63 bytes past
// the area end an add may use), without the written fields. A member whose sizes claim the
// rest of the image would otherwise read as changed after any write.
std::string member_digest(ByteView image, const ImageReport& report, const MemberFacts& member);

// Text helpers shared by the renderings.
std::string layout_name(const image::ImageLayout& layout);  // "large" or "normal"
const char* chain_end_name(ChainEnd end);
const char* decode_status_name(DecodeStatus status);

}  // namespace tolvan::inspect
