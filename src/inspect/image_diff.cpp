/*
 * Compares two images and collects what differs in one ImageDiff. Both images are inspected first,
 * which also yields their decoded member data; then the layouts are compared, the members paired
 * by load segment, and the boot-block VGA ROM and micro code compared as text facts. Last come the
 * raw bytes that no member, checksum field or free space of either image covers. When either
 * layout cannot be read, only the sizes and the raw bytes are compared. Each step adds entries
 * only for differences, and same_content() relies on that to read empty lists as equality.
 */
#include "inspect/image_diff.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "common/sha256.h"
#include "components/microcode_updates.h"
#include "formats/logo_bitmap.h"
#include "formats/microcode_update.h"
#include "formats/option_rom.h"
#include "image/component_types.h"
#include "image/fit_rule.h"
#include "inspect/member_choice.h"
#include "lzh/crc16.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

std::string hex(std::uint64_t v) {
  return platform::format("0x%llX", static_cast<unsigned long long>(v));
}

std::string load_text(const MemberFacts& m) {
  return platform::format("%04X:%04X", m.load_segment, m.load_offset);
}

// Compares the formatted texts, so a difference that the formatting drops goes unseen.
void fact(std::vector<FactDiff>& out, const char* field, const std::string& a,
          const std::string& b) {
  if (a != b) out.push_back({field, a, b});
}

// Decides by the load segment's type code whether side_of tries to read a logo. A member not
// listed here is still compared by its content, only without a picture description.
bool is_logo_segment(std::uint16_t segment) {
  const std::uint8_t code = image::type_code_of_segment(segment);
  return code == 5 || code == 9 || code == 27 || (code >= 38 && code <= 49) || code == 26;
}

// In a BMP file the width is at byte 18, the height at 22 and the bits per pixel at 28, so at
// least 30 bytes are needed. A 640 by 480 picture of 4 bits reads "640x480, 16 colours". Data that
// does not convert gives none.
std::optional<std::string> logo_text(ByteView data) {
  const formats::BmpConversion bmp = formats::convert_logo_to_bmp(data);
  if (!bmp.error.empty() || bmp.bmp.size() < 30) return std::nullopt;
  const std::uint32_t width = get_u32(bmp.bmp, 18);
  const std::uint32_t height = get_u32(bmp.bmp, 22);
  const unsigned bits = get_u16(bmp.bmp, 28);
  return platform::format("%ux%u, %u colours", width, height, 1u << bits);
}

std::optional<std::string> rom_identity(ByteView data) {
  if (!formats::has_rom_signature(data)) return std::nullopt;
  const auto id = formats::pci_identity_of(data);
  if (!id) return std::nullopt;
  // Both IDs are stored low byte first: the bytes 34 12 78 56 read "1234:5678".
  return platform::format("%02x%02x:%02x%02x", (*id)[1], (*id)[0], (*id)[3], (*id)[2]);
}

MemberSide side_of(ByteView image, const ImageReport& r, const MemberFacts& m,
                   const std::optional<Bytes>& data) {
  MemberSide s;
  s.facts = m;
  // Taken before the check for decoded data, because a member that did not decode can be compared
  // only by this digest.
  s.raw_digest = member_digest(image, r, m);
  if (!data) return s;
  s.decoded = true;
  s.sha256 = sha256_hex(*data);
  s.crc = lzh::crc16(*data);
  if (m.type_code == 1 || m.type_code == 13 || m.type_code == 17 || m.type_code == 4) {
    s.rom_identity = rom_identity(*data);
  }
  if (is_logo_segment(m.load_segment)) s.logo = logo_text(*data);
  return s;
}

// What differs between two paired members; empty when they hold and name the same.
std::vector<std::string> what_changed(const MemberSide& a, const MemberSide& b) {
  const MemberFacts& x = a.facts;
  const MemberFacts& y = b.facts;
  std::vector<std::string> what;
  if (x.original_size != y.original_size) {
    what.push_back(platform::format("original size %u -> %u", x.original_size, y.original_size));
  }
  if (a.decoded && b.decoded) {
    // SHA-256 decides; the CRCs and the first 12 digits of each hash are only shown.
    if (a.sha256 != b.sha256) {
      what.push_back(platform::format("content (CRC %04X -> %04X, SHA-256 %.12s -> %.12s)", a.crc,
                                      b.crc, a.sha256.c_str(), b.sha256.c_str()));
    }
  } else if (a.raw_digest != b.raw_digest) {
    what.push_back("stored bytes (not decoded, so compared as stored)");
  }
  if (x.stored_name != y.stored_name) {
    what.push_back("stored name " + x.stored_name_text + " -> " + y.stored_name_text);
  }
  if (x.load_segment != y.load_segment || x.load_offset != y.load_offset) {
    what.push_back("load address " + load_text(x) + " -> " + load_text(y));
  }
  if (a.rom_identity != b.rom_identity) {
    what.push_back("PCI identity " + a.rom_identity.value_or("none") + " -> " +
                   b.rom_identity.value_or("none"));
  }
  if (a.logo != b.logo) {
    what.push_back("logo " + a.logo.value_or("none") + " -> " + b.logo.value_or("none"));
  }
  return what;
}

// The first case that fits wins: changed, re-encoded, moved, unchanged. A re-encoded member that
// also went from 0x20000 to 0x20010 is reported as re-encoded, with no word on the offset.
MemberDiff pair_diff(const MemberSide& a, const MemberSide& b) {
  MemberDiff d;
  d.kind = member_choice_name(b.facts);
  d.what = what_changed(a, b);
  if (!d.what.empty()) {
    d.change = MemberChange::changed;
  } else if (a.raw_digest != b.raw_digest) {
    d.change = MemberChange::re_encoded;
    // The same method can still give other stored bytes; the list of details then stays empty.
    if (a.facts.method != b.facts.method) {
      d.what.push_back("method " + a.facts.method + " -> " + b.facts.method);
    }
  } else if (a.facts.offset != b.facts.offset) {
    d.change = MemberChange::moved;
    d.what.push_back("offset " + hex(a.facts.offset) + " -> " + hex(b.facts.offset));
  } else {
    d.change = MemberChange::unchanged;
  }
  d.a = a;
  d.b = b;
  return d;
}

void layout_facts(const ImageReport& a, const ImageReport& b, ImageDiff& d) {
  const image::ImageLayout& x = a.layout;
  const image::ImageLayout& y = b.layout;
  fact(d.layout, "image size", std::to_string(a.image_size), std::to_string(b.image_size));
  fact(d.layout, "layout", layout_name(x), layout_name(y));
  fact(d.layout, "area end", hex(x.area_end), hex(y.area_end));
  fact(d.layout, "chain start", hex(x.chain_start), hex(y.chain_start));
  fact(d.layout, "System BIOS member", hex(x.system_bios), hex(y.system_bios));
  fact(d.layout, "checksum page", hex(x.checksum_page), hex(y.checksum_page));
  fact(d.layout, "IMD check", x.imd_check ? "on" : "off", y.imd_check ? "on" : "off");
  // With the check off in both images the IMD area's place does not matter, so it is not compared.
  if (x.imd_check || y.imd_check) fact(d.layout, "IMD area", hex(x.imd_area), hex(y.imd_area));
  fact(d.layout, "micro-code area", hex(x.microcode_area), hex(y.microcode_area));
  // Space goes into a list of its own that same_content() ignores: packing the same content anew
  // changes these sizes without changing what the image holds.
  fact(d.space, "total compress code space", std::to_string(a.space.space),
       std::to_string(b.space.space));
  fact(d.space, "total compressed code size", std::to_string(a.space.used),
       std::to_string(b.space.used));
  fact(d.space, "remain compress code space", std::to_string(a.space.remain),
       std::to_string(b.space.remain));
}

// Puts the whole state into one text, so a single comparison covers it. The hash reveals a changed
// ROM even when its length and byte sum stay the same.
std::string btvga_text(ByteView image, const BtvgaFacts& f) {
  if (!f.marker_found) return "no marker";
  if (!f.rom_present) return "marker, no ROM";
  const ByteView rom = slice(image, f.area_offset, f.rom_length);
  return platform::format("ROM of %u bytes, sum 0x%02X, SHA-256 %.12s", f.rom_length, f.rom_sum,
                          sha256_hex(rom).c_str());
}

// The micro-code updates of both places by processor signature and flags ("revision 0xB,
// 2006-04-12, area"), and the bridge records "/D" shows, by their bridge IDs.
std::map<std::string, std::string> microcode_records(ByteView image, const ImageReport& r,
                                                     components::Codec& codec) {
  std::map<std::string, std::string> out;
  // Records with the same key are joined with "; " instead of replacing each other, so an update
  // held in both places reads as two values, the area's first.
  const auto note = [&](const std::string& key, const std::string& value) {
    std::string& held = out[key];
    held += (held.empty() ? "" : "; ") + value;
  };
  // If the places cannot be read, only the bridge records below are gathered.
  if (const auto places = components::read_microcode_places(image, codec)) {
    const auto updates = [&](const std::vector<components::PlaceEntry>& entries,
                             const char* where) {
      for (const components::PlaceEntry& e : entries) {
        if (!e.update) continue;
        const formats::UpdateFacts& f = e.facts;
        note(
            platform::format("update signature 0x%08X flags 0x%02X", f.signature, f.flags),
            platform::format("revision 0x%X, %s, %s", f.revision,
                             formats::update_date_text(f.date).value_or("no date").c_str(), where));
      }
    };
    updates(places->area.entries, "area");
    for (const components::MemberPlace& m : places->members) updates(m.entries, "member");
  }
  for (const MicrocodeSlotFacts& s : r.microcode) {
    if (!s.bridge_record) continue;
    // A negative member index marks a slot in the area rather than in a member.
    note(platform::format("%s bridge record %08X/%08X", s.member_index < 0 ? "area" : "member",
                          s.north_bridge, s.south_bridge),
         platform::format("update ID %04X, CPUID %04X", s.bridge_update_id, s.bridge_cpuid));
  }
  return out;
}

void microcode_facts(ByteView a_image, const ImageReport& a, ByteView b_image, const ImageReport& b,
                     ImageDiff& d) {
  components::Codec codec;
  const auto x = microcode_records(a_image, a, codec);
  const auto y = microcode_records(b_image, b, codec);
  // This pass covers the keys of A, shared or not; the next one adds those that only B has.
  // Together they visit each key once.
  for (const auto& [key, value] : x) {
    const auto other = y.find(key);
    fact(d.microcode, key.c_str(), value, other == y.end() ? "none" : other->second);
  }
  for (const auto& [key, value] : y) {
    if (!x.count(key)) d.microcode.push_back({key, "none", value});
  }
}

// The fields of the image no member holds but the checksum finish writes: the area sum and
// its companion, and the image sum (or the IMD area).
std::vector<ByteRange> written_fields(const ImageReport& r) {
  const ChecksumFacts& c = r.checksums;
  // The offsets are widened before the addition so that the end cannot wrap round in a narrower
  // type.
  return {{c.area_sum_offset, std::uint64_t{c.area_sum_offset} + 2},
          {c.image_sum_offset,
           std::uint64_t{c.image_sum_offset} + (c.imd_check ? image::kImdAreaSize : 2)}};
}

// Where members lie, as far as their own bytes go (as member_digest takes them), and the
// free space after the chain up to the area end and the room an add may use past it.
void member_ranges(const ImageReport& r, std::vector<ByteRange>& out) {
  const image::ImageLayout& l = r.layout;
  const auto add = [&](const MemberFacts& m) {
    // A member normally ends at the area end plus the slack, and one before the chain at the chain
    // start at the latest. With the chain at 0x20000, a member at 0x1F000 with 0x2000 bytes is cut
    // at 0x20000. A member that starts at or past its limit is bounded by the image size instead.
    std::uint64_t limit = std::uint64_t{l.area_end} + image::kAreaEndSlack;
    if (m.offset < l.chain_start) limit = std::min<std::uint64_t>(limit, l.chain_start);
    if (m.offset >= limit) limit = r.image_size;
    out.push_back({m.offset, std::min(m.offset + std::min(m.span, m.extent), limit)});
  };
  if (r.system_bios) add(*r.system_bios);
  for (const MemberFacts& m : r.members) add(m);
  // Starts at the area end when the chain runs past it, so the range never turns negative.
  // Differing bytes in this free space are therefore not reported.
  out.push_back({std::min<std::uint64_t>(r.chain_end_offset, l.area_end),
                 std::uint64_t{l.area_end} + image::kAreaEndSlack});
}

// From `at` on, past the whole blocks of `block` bytes (before `to`) that the two images
// hold alike.
std::uint64_t past_equal_blocks(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t at,
                                std::uint64_t to, std::uint64_t block) {
  while (at < to && to - at >= block && std::memcmp(a + at, b + at, block) == 0) at += block;
  // A rest shorter than one block is left to the caller, and `at` is never moved past `to`. Both
  // images must hold at least `to` bytes.
  return at;
}

// The first byte in [at, to) where the two images differ, or `to`: by memcmp over blocks of
// 4096 bytes, then of 64 within the block that differs, then byte by byte.
std::uint64_t next_difference(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t at,
                              std::uint64_t to) {
  // From 0 with the first difference at 5000: this pass stops at 4096, the next at 4992, and the
  // byte loop takes the last 8 steps.
  at = past_equal_blocks(a, b, at, to, 4096);
  at = past_equal_blocks(a, b, at, to, 64);
  while (at < to && a[at] == b[at]) ++at;
  return at;
}

// The first byte in [at, to) where the two images agree again, or `to`.
std::uint64_t next_agreement(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t at,
                             std::uint64_t to) {
  while (at < to && a[at] != b[at]) ++at;
  return at;
}

// The runs of differing bytes in [from, to), each joined to the last run when they touch.
void differing_runs(ByteView a, ByteView b, std::uint64_t from, std::uint64_t to, ImageDiff& d) {
  // Runs are half-open, and `to` must lie within both images, as the bytes are read unchecked.
  std::uint64_t at = from;
  while ((at = next_difference(a.data(), b.data(), at, to)) < to) {
    const std::uint64_t run_end = next_agreement(a.data(), b.data(), at, to);
    d.outside_bytes += run_end - at;
    // Runs found in one call have equal bytes between them, so they touch only across calls: an
    // empty covered range at 0x100 splits a run from 0xF0 to 0x110, which is joined again here.
    if (!d.outside.empty() && d.outside.back().to == at) {
      d.outside.back().to = run_end;
    } else {
      d.outside.push_back({at, run_end});
    }
    at = run_end;
  }
}

// The bytes of both images that differ and lie in none of the covered ranges.
void outside_bytes(ByteView a, ByteView b, std::vector<ByteRange> covered, ImageDiff& d) {
  // The walk below needs the ranges by their start. They may overlap and may reach past the image
  // end.
  std::sort(covered.begin(), covered.end(),
            [](const ByteRange& x, const ByteRange& y) { return x.from < y.from; });
  const std::uint64_t end = std::min(a.size(), b.size());
  std::uint64_t at = 0;
  for (const ByteRange& r : covered) {
    if (r.from > at) differing_runs(a, b, at, std::min(r.from, end), d);
    // The maximum keeps a range nested in an earlier one from moving back: after 10 to 20, a range
    // of 12 to 15 leaves `at` at 20.
    at = std::max(at, r.to);
    if (at >= end) break;
  }
  if (at < end) differing_runs(a, b, at, end, d);
  // The rest of the longer image counts as differing in full, even where its own members cover it.
  if (a.size() != b.size()) {
    d.outside.push_back({end, std::max(a.size(), b.size())});
    d.outside_bytes += std::max(a.size(), b.size()) - end;
    d.notes.push_back("the images differ in size: the bytes from " + hex(end) +
                      " on are in one image only");
  }
}

// A byte is left out when either image covers it, so a member present in one image only is not
// reported a second time as differing bytes.
std::vector<ByteRange> covered_ranges(const ImageReport& ra, const ImageReport& rb) {
  std::vector<ByteRange> covered = written_fields(ra);
  const std::vector<ByteRange> more = written_fields(rb);
  covered.insert(covered.end(), more.begin(), more.end());
  member_ranges(ra, covered);
  member_ranges(rb, covered);
  return covered;
}

// Pairs the members by load segment (kind and slot), the k-th of a segment in A with the
// k-th in B.
void pair_members(ByteView a, const ImageReport& ra, const std::vector<std::optional<Bytes>>& da,
                  ByteView b, const ImageReport& rb, const std::vector<std::optional<Bytes>>& db,
                  ImageDiff& d) {
  // The decoded data starts with the System BIOS when there is one, followed by the members in
  // order. Without this shift each member would get its predecessor's data.
  const std::size_t base_a = ra.system_bios ? 1 : 0;
  const std::size_t base_b = rb.system_bios ? 1 : 0;
  if (ra.system_bios && rb.system_bios) {
    MemberDiff s =
        pair_diff(side_of(a, ra, *ra.system_bios, da[0]), side_of(b, rb, *rb.system_bios, db[0]));
    s.kind = "system-bios";
    d.members.push_back(std::move(s));
  }
  // Lists the members of A per segment, in image order, so that duplicates of a segment can be
  // paired by position.
  std::map<std::uint16_t, std::vector<std::size_t>> of_a;
  for (std::size_t i = 0; i < ra.members.size(); ++i) {
    of_a[ra.members[i].load_segment].push_back(i);
  }
  std::map<std::uint16_t, std::size_t> taken;
  for (std::size_t j = 0; j < rb.members.size(); ++j) {
    const MemberFacts& m = rb.members[j];
    const MemberSide sb = side_of(b, rb, m, db[base_b + j]);
    // A segment unknown to A gets an empty list here, which makes the member an added one and adds
    // nothing to the removed ones below.
    const std::vector<std::size_t>& candidates = of_a[m.load_segment];
    std::size_t& k = taken[m.load_segment];
    if (k < candidates.size()) {
      // Pairing goes by position, not content. With two members of a segment in A and three in B,
      // the first two pairs are compared and the third is added, so one inserted in front shows up
      // as changes further on.
      const std::size_t i = candidates[k++];
      d.members.push_back(pair_diff(side_of(a, ra, ra.members[i], da[base_a + i]), sb));
    } else {
      d.members.push_back({MemberChange::added, member_choice_name(m), std::nullopt, sb, {}});
    }
  }
  for (const auto& [segment, candidates] : of_a) {
    // Starts where the pairing with B stopped; whatever is left of A has no partner.
    for (std::size_t k = taken[segment]; k < candidates.size(); ++k) {
      const MemberFacts& m = ra.members[candidates[k]];
      d.members.push_back({MemberChange::removed,
                           member_choice_name(m),
                           side_of(a, ra, m, da[base_a + candidates[k]]),
                           std::nullopt,
                           {}});
    }
  }
  // Runs after all entries are made, so it covers paired, added and removed members alike and
  // notes each side that did not decode.
  for (const MemberDiff& m : d.members) {
    const auto note = [&](const std::optional<MemberSide>& side, const char* which) {
      if (!side || side->decoded) return;
      d.notes.push_back(platform::format(
          "%s member %u (%s) was not decoded (%s): compared by its stored bytes", which,
          side->facts.index, m.kind.c_str(), decode_status_name(side->facts.decode)));
    };
    note(m.a, "A's");
    note(m.b, "B's");
  }
}

}  // namespace

std::size_t ImageDiff::count(MemberChange change) const {
  return static_cast<std::size_t>(std::count_if(
      members.begin(), members.end(), [&](const MemberDiff& m) { return m.change == change; }));
}

// Moved and re-encoded members, space figures and notes do not count. Differing bytes outside the
// members do, even when all members match.
bool ImageDiff::same_content() const {
  return layout.empty() && btvga.empty() && microcode.empty() && outside.empty() &&
         count(MemberChange::added) == 0 && count(MemberChange::removed) == 0 &&
         count(MemberChange::changed) == 0;
}

const char* member_change_name(MemberChange change) {
  switch (change) {
    case MemberChange::added:
      return "added";
    case MemberChange::removed:
      return "removed";
    case MemberChange::changed:
      return "changed";
    case MemberChange::moved:
      return "moved";
    case MemberChange::re_encoded:
      return "re-encoded";
    case MemberChange::unchanged:
      return "unchanged";
  }
  // Reached only for a value outside the enum. Leaving out a default case lets compilers warn when
  // a new change has no name.
  return "";
}

ImageDiff diff_images(ByteView a, ByteView b, std::uint64_t decode_budget) {
  ImageDiff d;
  std::vector<std::optional<Bytes>> da;
  std::vector<std::optional<Bytes>> db;
  // Each image gets the full decode budget; what one uses is not taken from the other.
  const ImageReport ra = inspect_image(a, decode_budget, da);
  const ImageReport rb = inspect_image(b, decode_budget, db);
  // One unreadable layout is enough to give up on members, as pairing needs both.
  if (ra.layout_error || rb.layout_error) {
    if (ra.layout_error) d.notes.push_back("A's layout cannot be read: " + *ra.layout_error);
    if (rb.layout_error) d.notes.push_back("B's layout cannot be read: " + *rb.layout_error);
    // layout_facts is skipped on this path, so the size is compared here.
    fact(d.layout, "image size", std::to_string(a.size()), std::to_string(b.size()));
    // Without a layout nothing tells the members apart: every byte counts.
    outside_bytes(a, b, {}, d);
    return d;
  }
  layout_facts(ra, rb, d);
  pair_members(a, ra, da, b, rb, db, d);
  fact(d.btvga, "boot-block VGA", btvga_text(a, ra.btvga), btvga_text(b, rb.btvga));
  microcode_facts(a, ra, b, rb, d);
  // The boot-block VGA ROM and the micro-code area are not in the covered ranges as such, so a
  // change there can show up both as a fact and as differing bytes.
  outside_bytes(a, b, covered_ranges(ra, rb), d);
  return d;
}

}  // namespace tolvan::inspect
