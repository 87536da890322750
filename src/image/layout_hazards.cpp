/*
 * Finds where the places a layout is read from meet the places commands write, and tells whether
 * two images read the same layout. layout_sources and write_regions each turn an ImageLayout into
 * named byte ranges, and layout_hazards crosses the two lists. layout_reading keeps the source
 * ranges together with a copy of their bytes; the layout_change overloads compare such a snapshot
 * with a later image, source bytes first and derived values second. The layout passed in must have
 * been read from the image passed with it, since offsets are taken from one and bytes from the
 * other.
 */
#include "image/layout_hazards.h"

#include <algorithm>

#include "image/image_checksums.h"
#include "lzh/member_header.h"
#include "platform/format.h"

namespace tolvan::image {
namespace {

std::string hex(std::uint64_t v) {
  return platform::format("0x%llX", static_cast<unsigned long long>(v));
}

// The System BIOS member's header as the layout reads it: the span's fields and the load
// segment word, and the whole header when it is longer.
ByteRange system_bios_header(ByteView image, std::uint32_t at) {
  const std::uint64_t header =
      std::max<std::uint64_t>(get_u8(image, at) + 2u, lzh::member_field::kLoadSegment + 2);
  // The end is held to the image size. A member place at or past the image end gives begin >= end,
  // which ByteRange counts as empty, so it meets no write region.
  return {at, std::min<std::uint64_t>(std::uint64_t{at} + header, image.size())};
}

struct Value {
  const char* name;
  std::uint64_t before;
  std::uint64_t after;
};

// Flags widen to 0 or 1 so that one comparison serves all rows. The row order matters:
// layout_change reports the first row that differs and stops there.
std::vector<Value> values_of(const ImageLayout& a, const ImageLayout& b) {
  return {
      {"the image size", a.image_size, b.image_size},
      {"the BBSS record's place", a.bbss.offset(), b.bbss.offset()},
      {"the IMD check", a.imd_check, b.imd_check},
      {"the large layout", a.large_layout, b.large_layout},
      {"the area end", a.area_end, b.area_end},
      {"the checksum page", a.checksum_page, b.checksum_page},
      {"the IMD area", a.imd_area, b.imd_area},
      {"the micro-code area", a.microcode_area, b.microcode_area},
      {"the first member", a.first_member, b.first_member},
      {"the System BIOS member's place", a.system_bios, b.system_bios},
      {"the System BIOS space", a.system_bios_space, b.system_bios_space},
      {"the chain start", a.chain_start, b.chain_start},
  };
}

}  // namespace

// The names are more than text: layout_change pairs the sources of two readings by name and start
// offset, so two sources at one offset need different names.
std::vector<LayoutSource> layout_sources(ByteView image, const ImageLayout& l) {
  const std::uint64_t tag = l.bbss.offset();
  std::vector<LayoutSource> sources = {
      {"the BBSS flags byte", {tag - bbss::kFirstPosition, tag - bbss::kFirstPosition + 1}},
      // The tag and the words read from it (D, C, A, B, M).
      {"the \"*BBSS*\" tag and its page words", {tag, tag + bbss::kChecksumPage + 2}},
      {"the BBSS area end word", {tag + bbss::kAreaEnd, tag + bbss::kAreaEnd + 2}},
      {"the BBSS IMD area word", {tag + bbss::kImdArea, tag + bbss::kImdArea + 2}},
      {"the BBSS micro-code area word",
       {tag + bbss::kMicrocodeArea, tag + bbss::kMicrocodeArea + 2}},
  };
  // Only the large layout has this source, so two readings can hold different numbers of sources.
  // layout_change allows for that by passing over a source it finds no partner for.
  if (l.large_layout) {
    const std::uint64_t at = checksum_page_word_offset(image, l.bbss);
    sources.push_back({"the checksum page word", {at, at + 2}});
  }
  sources.push_back({"the System BIOS member's header", system_bios_header(image, l.system_bios)});
  return sources;
}

std::vector<WriteRegion> write_regions(ByteView image, const ImageLayout& l) {
  const std::uint64_t area_end = l.area_end;
  // A chain start beyond the area end moves the start of the room up to it, so the two regions do
  // not claim the same bytes. If it lies past room_end, the range is empty and meets nothing.
  const std::uint64_t room = std::max<std::uint64_t>(l.chain_start, area_end);
  // Exclusive end. With an area end of 0x60000 the 63 bytes are [0x60000, 0x6003F), and the text
  // shows the last one, 0x6003E.
  const std::uint64_t room_end = area_end + kAreaEndSlack - 1;
  const std::uint64_t sums = std::uint64_t{l.checksum_page} + kChecksumPageSize - 2;
  std::vector<WriteRegion> regions = {
      {platform::format("a release fills the compressed area (%s to %s) with erased flash",
                        hex(l.chain_start).c_str(), hex(area_end - 1).c_str()),
       {l.chain_start, area_end}},
      {platform::format("an add may write up to 63 bytes past the area end (%s to %s)",
                        hex(room).c_str(), hex(room_end - 1).c_str()),
       {room, room_end}},
      {platform::format("the checksum finish writes the area checksum bytes (%s, %s)",
                        hex(sums).c_str(), hex(sums + 1).c_str()),
       {sums, sums + 2}},
  };
  // What the finish writes for the image sum depends on the layout: nothing with an IMD signature,
  // the whole IMD area with the IMD check, otherwise the sum word. The signature has to be tested
  // first, because an image with it may have the IMD check too.
  if (has_imd_signature(image, l)) {
    // The finish leaves the image sum alone.
  } else if (l.imd_check) {
    const std::uint64_t end = std::uint64_t{l.imd_area} + kImdAreaSize;
    regions.push_back({platform::format("the checksum finish writes the IMD area (%s to %s)",
                                        hex(l.imd_area).c_str(), hex(end - 1).c_str()),
                       {l.imd_area, end}});
  } else if (image.size() >= kImageSumFromEnd) {
    // The size test in the branch keeps this subtraction from wrapping round in a very short
    // image.
    const std::uint64_t at = image.size() - kImageSumFromEnd;
    regions.push_back(
        {"the checksum finish writes the image sum word (" + hex(at) + ")", {at, at + 2}});
  }
  return regions;
}

std::string LayoutHazard::text() const {
  return write + ", over " + source + " at " + hex(offset) +
         ": a command that would change it is refused";
}

std::vector<LayoutHazard> layout_hazards(ByteView image, const ImageLayout& l) {
  std::vector<LayoutHazard> hazards;
  const std::vector<LayoutSource> sources = layout_sources(image, l);
  for (const WriteRegion& w : write_regions(image, l)) {
    for (const LayoutSource& s : sources) {
      if (!w.range.meets(s.range)) continue;
      // The larger of the two starts is the first shared byte. A region from 0x60000 to 0x6003E
      // over a page word at 0x6000A gives 0x6000A.
      hazards.push_back({w.name, s.name, std::max(w.range.begin, s.range.begin)});
    }
  }
  return hazards;
}

LayoutReading layout_reading(ByteView image, const ImageLayout& layout) {
  LayoutReading r{layout, {}};
  for (LayoutSource& s : layout_sources(image, layout)) {
    const ByteView bytes = slice(image, s.range.begin, s.range.end - s.range.begin);
    r.sources.push_back({std::move(s), Bytes(bytes.begin(), bytes.end())});
  }
  return r;
}

std::optional<LayoutChange> layout_change(const LayoutReading& before, const LayoutReading& after) {
  for (const LayoutReading::Source& b : before.sources) {
    // A source that moved has no partner with the same start. It is skipped here, and the move is
    // left to the value comparison below.
    const auto a = std::find_if(
        after.sources.begin(), after.sources.end(), [&](const LayoutReading::Source& s) {
          return s.source.name == b.source.name && s.source.range.begin == b.source.range.begin;
        });
    if (a == after.sources.end() || a->bytes == b.bytes) continue;
    // Given both ends, mismatch stops at the shorter list, so member headers of different lengths
    // can be compared. A difference at index 3 of a source at 0x1000 is reported as 0x1003.
    const auto differ =
        std::mismatch(b.bytes.begin(), b.bytes.end(), a->bytes.begin(), a->bytes.end());
    const std::uint64_t at =
        b.source.range.begin + static_cast<std::uint64_t>(differ.first - b.bytes.begin());
    return LayoutChange{at, b.source.name + " at " + hex(b.source.range.begin) + " changed"};
  }
  // Reached only when no paired source has changed bytes. A changed value then has no single byte
  // to blame, so the BBSS record's offset stands in for one.
  for (const Value& v : values_of(before.layout, after.layout)) {
    if (v.before == v.after) continue;
    return LayoutChange{before.layout.bbss.offset(),
                        platform::format("%s reads %s instead of %s", v.name, hex(v.after).c_str(),
                                         hex(v.before).c_str())};
  }
  return std::nullopt;
}

std::optional<LayoutChange> layout_change(const LayoutReading& before, ByteView after) {
  const Result<ImageLayout> a = read_image_layout(after);
  if (a) return layout_change(before, layout_reading(after, *a));
  const std::string refusal = "the layout cannot be read: " + a.message();
  // With no second layout to take ranges from, the old ranges are laid over the new bytes. If
  // `now` is shorter than the kept bytes, its first missing byte counts as the change.
  for (const LayoutReading::Source& b : before.sources) {
    const ByteView now = slice(after, b.source.range.begin, b.bytes.size());
    const auto differ = std::mismatch(b.bytes.begin(), b.bytes.end(), now.begin(), now.end());
    if (differ.first == b.bytes.end()) continue;
    const std::uint64_t at =
        b.source.range.begin + static_cast<std::uint64_t>(differ.first - b.bytes.begin());
    return LayoutChange{
        at, b.source.name + " at " + hex(b.source.range.begin) + " changed, and " + refusal};
  }
  // No source byte differs, so the refusal has some other cause and offset 0 is given.
  return LayoutChange{0, refusal};
}

std::optional<LayoutChange> layout_change(ByteView before, ByteView after) {
  const Result<ImageLayout> b = read_image_layout(before);
  if (b) return layout_change(layout_reading(before, *b), after);
  // Neither image reads, which counts as no change.
  if (!read_image_layout(after)) return std::nullopt;
  return LayoutChange{0, "the layout reads, where it could not be read before"};
}

bool layout_reads_the_same(ByteView before, ByteView after) {
  return !layout_change(before, after).has_value();
}

}  // namespace tolvan::image
