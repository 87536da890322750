/*
 * Reads a BIOS image into a report of its layout, members, micro-code slots, boot-block VGA ROM,
 * checksums and free space. One pass finds the layout first and stops there if that fails; the
 * System BIOS and then the chained members are decoded against one shared budget, and the checksum
 * and free-space facts are derived last because they build on the earlier results. The same decode
 * step serves later calls that expand one member or all of them again from a finished report.
 * Separate digest functions fingerprint byte ranges, leaving out the fields that a checksum finish
 * or a boot-block VGA ROM occupies, so that equal members compare equal.
 */
#include "inspect/image_report.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "formats/option_rom.h"
#include "image/btvga_marker.h"
#include "image/chain.h"
#include "image/component_types.h"
#include "image/fit_rule.h"
#include "image/image_checksums.h"
#include "image/layout_hazards.h"
#include "image/microcode_slot.h"
#include "image/option_codes.h"
#include "lzh/decoder.h"
#include "lzh/member_header.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

constexpr std::uint32_t kAreaSumAt = 0xFFE;  // in the checksum page; companion at 0xFFF
constexpr std::size_t kMicrocodeAreaSize = 0x10000;
// The first area slot that starts with this byte ends the list; the slots behind it are not read.
constexpr std::uint8_t kUnusedSlot = 0xFF;

// Printable ASCII, 0x20 to 0x7E. The comparison is on the unsigned byte, so values from 0x80 up
// are rejected whatever the sign of char.
bool plain_byte(std::uint8_t b) {
  return b >= 0x20 && b < 0x7F;
}

// Gives one character for each byte, with '?' for an unprintable one, so the text is as long as
// the input but cannot be turned back into it.
std::string text_of(ByteView bytes) {
  std::string text;
  for (std::uint8_t b : bytes) text.push_back(plain_byte(b) ? static_cast<char>(b) : '?');
  return text;
}

std::string hex_of(ByteView bytes) {
  std::string hex;
  for (std::uint8_t b : bytes) hex += platform::format("%02x", b);
  return hex;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The option code and switch of the type the member's load segment stands for.
void name_type(MemberFacts& m) {
  const std::uint8_t code = image::type_code_of_segment(m.load_segment);
  m.type_code = code;
  m.option = std::string(image::component_type(code)->switch_text);
  m.listing_name = image::listing_name_of(m.load_segment, m.load_offset);
  m.item_name = trimmed(m.listing_name);
}

// Whether every reader of a member with this load segment sets the load offset word to 0
// before it checks the header sum: the option-ROM comparison of an add (0x4080 to 0x40A6)
// and the ISA extract (0x40A0 to 0x40A7) do; every other extract reads the header as it is.
bool offset_word_zeroed_by_readers(std::uint16_t segment) {
  // Both ends are included. Member facts use this to decide whether a header sum that matches only
  // with a zero offset word counts as good.
  return segment >= 0x4080 && segment <= 0x40A7;
}

// VGA, PCI and ISA slots hold option ROMs; an "/other" member is taken for one when its data
// starts 55 AA.
bool shows_rom_facts(const MemberFacts& m, ByteView data) {
  return image::slot_kind_of(m.load_segment).kind != image::SlotKind::none ||
         (m.type_code == kCodeOther && formats::has_rom_signature(data));
}

// The decoder an inspection uses and what is left of its budget.
struct Expander {
  // The decoder is the thread's own, held by reference and shared by every Expander on that
  // thread; only the budget belongs to this object.
  lzh::Decoder& decoder = lzh::thread_decoder();
  std::uint64_t left = 0;
};

// Decodes the member's data as an extract does: from the bytes of its span after the
// header. Returns the decoded bytes (empty unless decoded).
Bytes decode(Expander& expander, ByteView image, const image::ChainEntry& e, MemberFacts& m) {
  // The header with its sum made right, so that the reader takes its fields; the sum itself
  // is judged on its own.
  Bytes header(e.header.begin(), e.header.end());
  lzh::update_header_sum(header);
  const std::optional<lzh::MemberHeader> h = lzh::read_member_header(header);
  if (!h) {
    m.decode = DecodeStatus::failed;
    m.decode_message = "header size 0";
    return {};
  }
  // Method digit '0' means the data is stored as it is. The size limit applies to compressed
  // members alone, whose header can claim far more than the image holds.
  const bool compressed = m.method_digit != '0';
  if (compressed && m.original_size > kMaxDecodedSize) {
    m.decode = DecodeStatus::too_large;
    return {};
  }
  // The budget is tested before a member, not against its size, so the one that crosses the limit
  // is still decoded whole. With 1 byte left a 100-byte member decodes, the budget drops to 0, and
  // the next member is reported as over budget.
  if (expander.left == 0) {
    m.decode = DecodeStatus::over_budget;
    return {};
  }
  // Widened to 64 bits before the addition, so an offset near the top of the 32-bit range does not
  // wrap.
  const std::uint64_t data_at = std::uint64_t{e.offset} + e.header.size();
  const ByteView data = slice(image, data_at, e.span - e.header.size());
  lzh::DecodeResult r = expander.decoder.extract_member_data(*h, data);
  if (r.unknown_method) {
    m.decode = DecodeStatus::unknown_method;
    return {};
  }
  m.decoded_size = r.data.size();
  // Charged before the failure test, so output produced by a decode that then fails also uses up
  // budget. The min keeps the unsigned count from wrapping below 0.
  expander.left -= std::min<std::uint64_t>(expander.left, m.decoded_size);
  if (r.fatal_message) {
    m.decode = DecodeStatus::failed;
    m.decode_message = *r.fatal_message;
    return {};
  }
  m.decode = DecodeStatus::decoded;
  m.crc_computed = r.crc;
  m.data_head.assign(r.data.begin(),
                     r.data.begin() + static_cast<std::ptrdiff_t>(
                                          std::min<std::size_t>(r.data.size(), kDataHeadSize)));
  // A member of a local object is not moved implicitly on return; without the move the whole
  // buffer would be copied.
  return std::move(r.data);
}

// Index 0 stands for the System BIOS, which gets fixed names and no option-ROM facts; chain
// members count from 1. `decoded` may be null when the caller does not want the data; otherwise it
// receives the decoded bytes, or an empty buffer when decoding did not succeed.
MemberFacts member_facts(Expander& expander, ByteView image, const image::ChainEntry& e,
                         unsigned index, Bytes* decoded) {
  MemberFacts m;
  m.index = index;
  m.offset = e.offset;
  m.span = e.span;
  m.header_size = get_u8(e.window, lzh::member_field::kHeaderSize);
  m.method = text_of(slice(e.window, lzh::member_field::kMethod, 5));
  m.method_digit = e.method_digit();
  m.compressed_size = e.compressed_size();
  m.original_size = e.original_size();
  m.load_segment = e.load_segment();
  m.load_offset = e.load_offset();
  const std::uint64_t header_bytes = e.header.size();
  // The bytes the header accounts for: a stored member is measured by its original size, any other
  // by its compressed size. This can differ from the span the chain walk found.
  m.extent = header_bytes + (m.method_digit == '0' ? m.original_size : m.compressed_size);

  // Starts after the first two header bytes, so a position in `proper` is the header position less
  // 2.
  const ByteView proper = slice(e.header, 2, m.header_size);
  m.header_sum_stored = get_u8(e.header, lzh::member_field::kHeaderSum);
  m.header_sum_computed = lzh::header_sum_of(proper);
  m.header_sum_ok = m.header_sum_computed == m.header_sum_stored;
  // Tries the sum again as if both bytes of the offset word were 0. With a computed sum of 0x80
  // and a load offset of 0x1234, 0x80 - 0x34 - 0x12 gives 0x3A; a stored 0x3A then matches. The
  // cast keeps the result modulo 256. The match is recorded for any member, but makes the sum good
  // only in the segments whose readers zero the word.
  if (!m.header_sum_ok && m.load_offset != 0) {
    const auto without_offset = static_cast<std::uint8_t>(
        m.header_sum_computed - (m.load_offset & 0xFF) - (m.load_offset >> 8));
    m.header_sum_with_zero_offset = without_offset == m.header_sum_stored;
    m.header_sum_ok =
        m.header_sum_with_zero_offset && offset_word_zeroed_by_readers(m.load_segment);
  }

  // The name as "/D", the menu and the extract read it: up to the name field's first 0
  // byte ("/NoCompress" pads the header after the name, so the field runs on over the CRC).
  m.stored_name = e.stored_name();
  const ByteView name(reinterpret_cast<const std::uint8_t*>(m.stored_name.data()),
                      m.stored_name.size());
  m.stored_name_text = text_of(name);
  // The hex form is filled in only when the text form had to replace a byte, so an empty one means
  // the text is exact.
  if (!std::all_of(name.begin(), name.end(), plain_byte)) m.stored_name_hex = hex_of(name);

  // The last five bytes are the CRC word, a 0x20 byte and a zero word. For a header size of 25
  // they start at 20, 22 and 23 of `proper`. Below 5 the unsigned subtraction would wrap, so the
  // CRC fields keep their defaults.
  if (m.header_size >= 5) {
    const std::size_t h = m.header_size;
    m.crc_stored = get_u16(proper, h - 5);
    m.crc_usable = get_u8(proper, h - 3) == 0x20 && get_u16(proper, h - 2) == 0;
  }
  if (index == 0) {
    m.listing_name = "System BIOS     ";
    m.item_name = "System BIOS";
  } else {
    name_type(m);
  }

  // Must follow the header fields above: decoding reads the method digit and the original size
  // from `m`, and sets its status there.
  Bytes data = decode(expander, image, e, m);
  if (m.decode == DecodeStatus::decoded && index != 0 && shows_rom_facts(m, data)) {
    m.rom = formats::rom_facts(data);
  }
  if (decoded) *decoded = std::move(data);
  return m;
}

// A member index of -1 marks a slot of the micro-code area, whose offset is from the start of the
// image. For a slot inside a member the offset is into its decoded data.
MicrocodeSlotFacts slot_facts(ByteView slot, int member_index, std::uint32_t offset) {
  MicrocodeSlotFacts s;
  s.member_index = member_index;
  s.offset = offset;
  s.update_record = image::is_update_record(slot);
  s.bridge_record = image::is_bridge_record(slot);
  // The two record tests are independent, and the fields of a kind are read only when its test
  // passes. A slot that passes neither is still listed, with those fields at their defaults.
  if (s.update_record) {
    s.update_id = get_u8(slot, 0x04);
    s.cpuid = get_u16(slot, 0x0C);
    s.package = trimmed(std::string(image::package_name(slot)));
  }
  if (s.bridge_record) {
    s.north_bridge = get_u32(slot, 0x10);
    s.south_bridge = get_u32(slot, 0x14);
    s.bridge_update_id = get_u16(slot, 0x04);
    s.bridge_cpuid = get_u16(slot, 0x18);
  }
  return s;
}

// The slots of the micro-code area in use (up to the first that starts 0xFF).
void area_slots(ByteView image, const image::ImageLayout& layout, ImageReport& r) {
  const ByteView area = slice(image, layout.microcode_area, kMicrocodeAreaSize);
  const std::size_t size = image::kMicrocodeSlotSize;
  // `at` grows by a slot only when a whole slot remained, so it cannot pass the end and the
  // unsigned difference cannot wrap. A partial slot at the end is ignored.
  for (std::size_t at = 0; area.size() - at >= size; at += size) {
    const ByteView slot = area.subspan(at, size);
    if (slot[0] == kUnusedSlot) break;
    r.microcode.push_back(
        slot_facts(slot, -1, layout.microcode_area + static_cast<std::uint32_t>(at)));
  }
}

// The whole slots of a decoded CPU micro code member.
void member_slots(ByteView data, const MemberFacts& m, ImageReport& r) {
  const std::size_t size = image::kMicrocodeSlotSize;
  // Limits the slots to the size the header declares, should the decoder have returned more. A
  // member that did not decode gives empty data here and so no slots.
  data = data.first(std::min<std::size_t>(data.size(), m.original_size));
  for (std::size_t at = 0; data.size() - at >= size; at += size) {
    r.microcode.push_back(slot_facts(data.subspan(at, size), static_cast<int>(m.index),
                                     static_cast<std::uint32_t>(at)));
  }
}

// The marker search returns a position relative to a window near the end of the image, with the
// window's end value meaning not found. Adding `base` turns it into an image offset. Facts are
// filled in stages, and each early return leaves the later ones at their defaults.
BtvgaFacts btvga_facts(ByteView image) {
  BtvgaFacts b;
  const std::uint32_t r = image::find_btvga_marker(image);
  b.marker_found = r != image::kBtvgaAreaEnd;
  if (!b.marker_found) return b;
  const auto base = static_cast<std::uint32_t>(image.size() - image::kBtvgaSearchFromEnd);
  // The search result points just past the 16-byte marker, where the ROM area begins.
  b.marker_offset = base + r - 16;
  b.area_offset = base + r;
  b.room = std::int64_t{image::kBtvgaAreaEnd} - r;
  b.rom_present = image::btvga_rom_present(image);
  if (!b.rom_present) return b;
  // The third byte of the ROM is its length in 512-byte units: 0x40 gives 32768 bytes.
  b.rom_length = std::uint32_t{get_u8(image, b.area_offset + 2)} * 512;
  b.rom_fits = b.room >= b.rom_length;
  b.rom_sum = image::byte_sum(slice(image, b.area_offset, b.rom_length));
  return b;
}

// The IMD area as the checksum finish leaves it: the image sum word, k entries 00 00 FE FF,
// then 0xFF to the end of the 1 KB area.
bool imd_area_as_finished(ByteView area) {
  // The fixed indexing below depends on this size. At most 255 entries are taken, the last at 1018
  // to 1021, so the reads stay within 1024 bytes and the two bytes left must be 0xFF.
  if (area.size() < image::kImdAreaSize) return false;
  std::size_t at = 2;
  for (int k = 0; k < 255 && area[at] == 0x00 && area[at + 1] == 0x00 && area[at + 2] == 0xFE &&
                  area[at + 3] == 0xFF;
       ++k) {
    at += 4;
  }
  return std::all_of(area.begin() + static_cast<std::ptrdiff_t>(at), area.end(),
                     [](std::uint8_t b) { return b == 0xFF; });
}

ChecksumFacts checksum_facts(ByteView image, const image::ImageLayout& layout) {
  ChecksumFacts c;
  c.area_sum_offset = layout.checksum_page + kAreaSumAt;
  // When the first member lies above the sum byte the range becomes empty instead of the length
  // below wrapping.
  const std::uint32_t from = std::min(layout.first_member, c.area_sum_offset);
  c.area_sum_computed = image::byte_sum(slice(image, from, c.area_sum_offset - from));
  c.area_sum_stored = get_u8(image, c.area_sum_offset);
  c.companion = get_u8(image, c.area_sum_offset + 1);

  c.word_sum = image::word_sum(image);
  c.byte_sum = image::byte_sum(image);
  c.imd_check = layout.imd_check;
  std::uint64_t last_written = 0;  // what the finish writes after the area sum byte
  if (layout.imd_check) {
    const ByteView area = slice(image, layout.imd_area, image::kImdAreaSize);
    c.image_sum_offset = layout.imd_area;
    c.imd_signature = area.size() >= 4 && std::equal(area.begin(), area.begin() + 4, "IMD$");
    // An area with the "IMD$" signature is not judged against the finished form; without it, the
    // area holds only if the whole image sums to 0 and the area has exactly that form.
    if (!c.imd_signature) c.imd_area_holds = c.byte_sum == 0 && imd_area_as_finished(area);
    last_written = c.imd_signature ? 0 : image::kImdAreaSize;
  } else {
    c.image_sum_offset = layout.image_size - image::kImageSumFromEnd;
    // Without the IMD check, the finish writes only the two-byte image sum word.
    last_written = 2;
  }
  // A signed IMD area exempts the image from the word sum, so a nonzero sum is then not reported
  // as broken.
  c.word_sum_holds = c.imd_signature || c.word_sum == 0;

  // The finish sets the area sum byte first and the image sum word (or the IMD area) after
  // it. Where that field lies in the bytes the area sum covers, the area sum byte was taken
  // over the field's bytes before the finish changed them, which the image no longer holds.
  const image::ByteRange summed{from, c.area_sum_offset};
  if (summed.meets({c.image_sum_offset, std::uint64_t{c.image_sum_offset} + last_written})) {
    c.area_sum_checked = false;
    c.area_sum_unchecked_reason = layout.imd_check ? "the IMD area" : "the image sum word";
  }
  // A sum that cannot be judged counts as holding; `area_sum_checked` tells the two cases apart.
  c.area_sum_holds = !c.area_sum_checked || c.area_sum_stored == c.area_sum_computed;
  return c;
}

// Needs the chain end, layout and checksum facts already in the report. The space is known only
// when the chain ended at erased bytes or at its bound; after a truncated or foreign entry nothing
// says that what follows is free.
FreeSpaceFacts free_space_facts(const ImageReport& r) {
  FreeSpaceFacts f;
  if (r.chain_end != ChainEnd::erased && r.chain_end != ChainEnd::bound) return f;
  f.known = true;
  f.from = r.chain_end_offset;
  // A chain that runs past the area end gives an empty space, not a negative one.
  f.to = std::max<std::uint64_t>(f.from, r.layout.area_end);
  const ChecksumFacts& c = r.checksums;
  struct Field {
    const char* name;
    std::uint64_t at;
    std::uint64_t size;
  };
  std::vector<Field> fields = {{"the area checksum bytes", c.area_sum_offset, 2}};
  if (!c.imd_check) {
    fields.push_back({"the image sum word", c.image_sum_offset, 2});
  } else if (!c.imd_signature) {
    fields.push_back({"the IMD area", c.image_sum_offset, image::kImdAreaSize});
  }
  // Keeps the field that cuts the space earliest, whatever the list order. A two-byte field at
  // 0x0FFF reaches into a space from 0x1000, so the cut is put at 0x1000; a field ending at 0x1000
  // does not touch it.
  for (const Field& field : fields) {
    const std::uint64_t at = std::max(field.at, f.from);  // the part that lies in the space
    if (at >= f.to || field.at + field.size <= f.from) continue;
    if (f.cut_by.empty() || at < f.cut_at) {
      f.cut_by = field.name;
      f.cut_at = at;
    }
  }
  return f;
}

// What a member decoded to, kept when it decoded.
void keep_decoded(std::vector<std::optional<Bytes>>* keep, const MemberFacts& m, Bytes& data) {
  // A member that did not decode still gets an empty entry, which keeps the list in step with the
  // members.
  if (!keep) return;
  keep->push_back(m.decode == DecodeStatus::decoded ? std::optional<Bytes>(std::move(data))
                                                    : std::nullopt);
}

// Walks the chain as the listing does and notes where and why it ended; `keep`, when given,
// takes each member's decoded data.
void walk_chain(Expander& expander, ByteView image, ImageReport& r,
                std::vector<std::optional<Bytes>>* keep) {
  const image::ImageLayout& layout = r.layout;
  const std::uint64_t bound = image::walk_bound(layout);
  unsigned index = 0;
  for (const image::ChainEntry& e : image::chain_members(image, layout.chain_start, bound)) {
    const bool microcode = e.load_segment() == image::kMicrocodeSegment;
    Bytes decoded;
    // The data is asked for only when the slots or the caller need it; otherwise it is dropped
    // once the facts are taken.
    r.members.push_back(
        member_facts(expander, image, e, ++index, microcode || keep ? &decoded : nullptr));
    // Slots are read before the data is kept, because keeping it moves the buffer away.
    if (microcode) member_slots(decoded, r.members.back(), r);
    keep_decoded(keep, r.members.back(), decoded);
  }
  // The chain end is where the next member would start: just past the last one, or the chain start
  // when there is none.
  const std::uint64_t next =
      r.members.empty() ? layout.chain_start : r.members.back().offset + r.members.back().span;
  r.chain_end_offset = next;
  // Reaching the bound counts as a normal end only after at least one member. The bound is tested
  // before the image size, so a chain that meets both is reported as ending at the bound.
  if (!r.members.empty() && next >= bound) {
    r.chain_end = ChainEnd::bound;
  } else if (next >= image.size()) {
    r.chain_end = ChainEnd::truncated;
  } else {
    const image::ChainEntry end = image::chain_entry_at(image, static_cast<std::uint32_t>(next));
    r.chain_end = end.kind == image::ChainStop::erased       ? ChainEnd::erased
                  : end.kind == image::ChainStop::not_member ? ChainEnd::not_member
                                                             : ChainEnd::truncated;
  }
}

ImageReport inspect(ByteView image, std::uint64_t decode_budget,
                    std::vector<std::optional<Bytes>>* keep) {
  ImageReport r;
  r.image_size = static_cast<std::uint32_t>(std::min<std::size_t>(image.size(), 0xFFFFFFFFu));
  const Result<image::ImageLayout> layout = image::read_image_layout(image);
  if (!layout) {
    r.layout_error = layout.message();
    return r;
  }
  r.layout = *layout;

  // One budget covers the whole inspection. The System BIOS is decoded first, so a large one
  // leaves less for the chain.
  Expander expander{.left = decode_budget};
  area_slots(image, r.layout, r);
  const image::ChainEntry bios = image::chain_entry_at(image, r.layout.system_bios);
  // When no member lies there, nothing is added to `keep`, and its first entry is then the first
  // chain member. Callers must look at `system_bios` to know which case applies.
  if (bios.is_member()) {
    Bytes decoded;
    r.system_bios = member_facts(expander, image, bios, 0, keep ? &decoded : nullptr);
    keep_decoded(keep, *r.system_bios, decoded);
  }
  walk_chain(expander, image, r, keep);
  r.space = image::space_figures(image, r.layout);
  r.btvga = btvga_facts(image);
  r.checksums = checksum_facts(image, r.layout);
  // Last, since it reads the chain end and the checksum offsets set above.
  r.free_space = free_space_facts(r);
  return r;
}

}  // namespace

ImageReport inspect_image(ByteView image, std::uint64_t decode_budget) {
  return inspect(image, decode_budget, nullptr);
}

// The vector is emptied first, so old entries do not shift the new ones. It stays empty when the
// layout cannot be read.
ImageReport inspect_image(ByteView image, std::uint64_t decode_budget,
                          std::vector<std::optional<Bytes>>& decoded) {
  decoded.clear();
  return inspect(image, decode_budget, &decoded);
}

// Decodes again from a report made earlier, with the System BIOS first if present and then the
// chain, the same order the inspection keeps. The image must be the one the report describes, as
// the offsets and sizes are taken from it.
std::vector<std::optional<Bytes>> decoded_members(ByteView image, const ImageReport& report,
                                                  std::uint64_t decode_budget) {
  std::vector<std::optional<Bytes>> out;
  if (report.layout_error) return out;
  Expander expander{.left = decode_budget};
  const auto expand = [&](const MemberFacts& facts) {
    // Decoding writes its status and sizes into the facts, so it works on a copy and leaves the
    // report as it was.
    MemberFacts m = facts;
    const image::ChainEntry e = image::chain_entry_at(image, facts.offset);
    Bytes data = decode(expander, image, e, m);
    out.push_back(m.decode == DecodeStatus::decoded ? std::optional<Bytes>(std::move(data))
                                                    : std::nullopt);
  };
  if (report.system_bios) expand(*report.system_bios);
  for (const MemberFacts& m : report.members) expand(m);
  return out;
}

Result<Bytes> member_data(ByteView image, const MemberFacts& member) {
  const image::ChainEntry e = image::chain_entry_at(image, member.offset);
  if (!e.is_member()) {
    return Error{platform::format("no whole member lies at %05Xh", member.offset)};
  }
  // A fresh budget for this one member, so how much an earlier inspection spent has no effect
  // here.
  Expander expander{.left = kMaxDecodedSize};
  MemberFacts m = member;
  Bytes data = decode(expander, image, e, m);
  switch (m.decode) {
    case DecodeStatus::decoded:
      return data;
    case DecodeStatus::failed:
      return Error{"its data does not decode (" + m.decode_message + ")"};
    case DecodeStatus::unknown_method:
      return Error{"its method " + m.method + " cannot be decoded"};
    case DecodeStatus::too_large:
    case DecodeStatus::over_budget:
      break;
  }
  return Error{platform::format("its original size (%u bytes) is more than a member is expanded to",
                                m.original_size)};
}

namespace {

constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ull;

// The digest of what came before, carried on over `bytes` (64-bit FNV-1a).
std::uint64_t continue_bytes_digest(std::uint64_t h, ByteView bytes) {
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Sixteen lower-case hex digits.
std::string digest_text(std::uint64_t h) {
  std::string text(16, '0');
  // Fills from the last digit back, four bits at a time, so leading zeros stay: 0x1F ends in "1f"
  // after fourteen zeros.
  for (std::size_t i = text.size(); i-- > 0; h >>= 4) text[i] = "0123456789abcdef"[h & 0xF];
  return text;
}

}  // namespace

std::string bytes_digest(ByteView bytes) {
  return digest_text(continue_bytes_digest(kDigestStart, bytes));
}

// Digests [from, to) without the checksum fields and the boot-block VGA area, whose contents can
// change while the rest stays the same. The skipped bytes leave no trace in the digest, not even
// their number.
std::string own_bytes_digest(ByteView image, const ImageReport& r, std::uint64_t from,
                             std::uint64_t to) {
  using Field = std::pair<std::uint64_t, std::uint64_t>;
  std::array<Field, 3> written{};
  std::size_t fields = 0;
  const std::uint64_t sum_at = r.checksums.area_sum_offset;
  written[fields++] = {sum_at, sum_at + 2};
  const std::uint64_t image_sum = r.checksums.image_sum_offset;
  written[fields++] = {image_sum, image_sum + (r.layout.imd_check ? image::kImdAreaSize : 2)};
  // The room is signed; only a positive one may be added as unsigned, or the end would wrap.
  if (r.btvga.marker_found && r.btvga.room > 0) {
    written[fields++] = {r.btvga.area_offset,
                         r.btvga.area_offset + static_cast<std::uint64_t>(r.btvga.room)};
  }
  to = std::min<std::uint64_t>(to, image.size());
  // The pieces of [from, to) between the written fields, in order, digested as one run.
  std::sort(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(fields));
  std::uint64_t h = kDigestStart;
  const auto take = [&](std::uint64_t piece_from, std::uint64_t piece_to) {
    h = continue_bytes_digest(h, image.subspan(static_cast<std::size_t>(piece_from),
                                               static_cast<std::size_t>(piece_to - piece_from)));
  };
  std::uint64_t at = from;
  // For 100 to 200 with fields 90 to 110 and 150 to 152, the pieces taken are 110 to 150 and 152
  // to 200. The fields must be sorted for this; one that ends at or before `at` is passed over,
  // which also covers overlapping fields.
  for (std::size_t i = 0; i < fields; ++i) {
    const auto [skip_from, skip_to] = written[i];
    if (at >= to) break;
    if (skip_to <= at) continue;
    if (skip_from > at) take(at, std::min(skip_from, to));
    at = skip_to;
  }
  if (at < to) take(at, to);
  return digest_text(h);
}

// Joins two digests into 32 hex digits: the header in full, then the data without the written
// fields. A change in the header therefore shows even where the data is equal.
std::string member_digest(ByteView image, const ImageReport& r, const MemberFacts& m) {
  const image::ImageLayout& l = r.layout;
  // The end is capped at the area end plus its slack, or at the chain start for a member lying
  // before it. A member that starts at or past that cap is limited by the image size instead.
  std::uint64_t limit = std::uint64_t{l.area_end} + image::kAreaEndSlack;
  if (m.offset < l.chain_start) limit = std::min<std::uint64_t>(limit, l.chain_start);
  if (m.offset >= limit) limit = image.size();
  const std::uint64_t from = m.offset;
  const std::uint64_t to = std::min(from + std::min(m.span, m.extent), limit);
  const std::uint64_t header_end = from + m.header_size + 2;
  // The min stops the data range from starting after its end when the cap falls inside the header;
  // the data part is then the digest of no bytes.
  return bytes_digest(slice(image, from, m.header_size + 2u)) +
         own_bytes_digest(image, r, std::min(header_end, to), to);
}

std::string layout_name(const image::ImageLayout& layout) {
  return layout.large_layout ? "large" : "normal";
}

const char* chain_end_name(ChainEnd end) {
  switch (end) {
    case ChainEnd::erased:
      return "erased";
    case ChainEnd::bound:
      return "area-end";
    case ChainEnd::not_member:
      return "not-a-member";
    case ChainEnd::truncated:
      return "truncated";
  }
  return "";
}

const char* decode_status_name(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::decoded:
      return "decoded";
    case DecodeStatus::failed:
      return "failed";
    case DecodeStatus::unknown_method:
      return "unknown-method";
    // Both limits share one name, so the text does not tell which of them stopped the decode.
    case DecodeStatus::too_large:
    case DecodeStatus::over_budget:
      return "not-decoded";
  }
  return "";
}

}  // namespace tolvan::inspect
