#pragma once
// What a layout is read from, what commands write, and where the two meet.
//
// read_image_layout takes its values from a few places in the image (the layout sources):
// the BBSS flags byte, the tag and the words of the record, in the large layout the word
// that moves the checksum page, and the System BIOS member's header. Commands write other
// places: a release fills the compressed area with erased flash, an add may place a member
// up to 63 bytes past the area end, and the checksum finish writes the area checksum bytes
// and the image sum word (or the IMD area). Real images exist in which a written region
// covers a source (a large layout whose area ends at the BBSS block start, with the page
// word 10 bytes past the area end). Such an image is read and edited as any other; the
// meeting is a hazard: a write that would change a source, or how the layout reads, is
// refused by the write guard, and the check names the hazard.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "image/image_layout.h"

namespace tolvan::image {

// Bytes [begin, end) of the image.
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // exclusive
  bool empty() const { return begin >= end; }
  // True when the two share a byte.
  bool meets(const ByteRange& other) const {
    return !empty() && !other.empty() && begin < other.end && other.begin < end;
  }
};

// A place the layout is read from.
struct LayoutSource {
  std::string name;  // "the checksum page word"
  ByteRange range;
};

// The sources of `layout` (read from `image`), in the order the layout reads them.
std::vector<LayoutSource> layout_sources(ByteView image, const ImageLayout& layout);

// A region that commands write (see the top of this file).
struct WriteRegion {
  std::string name;  // "an add may write up to 63 bytes past the area end (0x60000 to 0x6003E)"
  ByteRange range;
};

std::vector<WriteRegion> write_regions(ByteView image, const ImageLayout& layout);

// A write region that covers a source: `offset` is the first byte of the source it covers.
struct LayoutHazard {
  std::string write;
  std::string source;
  std::uint64_t offset = 0;
  std::string text() const;  // "<write>, over <source> at 0x...: ..."
};

// Every meeting of a write region with a source. Empty for most images.
std::vector<LayoutHazard> layout_hazards(ByteView image, const ImageLayout& layout);

// The layout of an image together with the bytes it was read from, kept to tell whether
// another image (the same one after a command) reads the same.
struct LayoutReading {
  ImageLayout layout;
  struct Source {
    LayoutSource source;
    Bytes bytes;
  };
  std::vector<Source> sources;
};

LayoutReading layout_reading(ByteView image, const ImageLayout& layout);

// How a layout reads differently: `offset` is the changed byte, or the BBSS record's offset
// when only a value changed.
struct LayoutChange {
  std::uint64_t offset = 0;
  std::string what;  // "the checksum page word at 0x6000A changed", "the area end reads ..."
};

// The first difference between two readings: a source whose bytes changed, then a value
// that changed (area end, checksum page, IMD area and check, first member, chain start,
// micro-code area, the System BIOS member's place and space, the BBSS record's place, the
// image size). The logo flags byte is no part of the layout. Nothing: they read the same.
std::optional<LayoutChange> layout_change(const LayoutReading& before, const LayoutReading& after);

// The same for an image after a command: where `after` does not read at all, the change
// names the first source whose bytes changed, and the refusal.
std::optional<LayoutChange> layout_change(const LayoutReading& before, ByteView after);

// The same for two images. An image whose layout does not read reads the same as another
// only when that one does not read either; the change then names the refusal.
std::optional<LayoutChange> layout_change(ByteView before, ByteView after);

// True when `after` reads its layout exactly as `before` does (see layout_change): what a
// command that succeeded must always leave.
bool layout_reads_the_same(ByteView before, ByteView after);

}  // namespace tolvan::image
