#pragma once
// The integrity check run before flashing, and the write guard built on it.
//
// check_image lists what is wrong with an image, one fault per problem: a layout that cannot
// be read; a System BIOS member missing; a chain that ends in bytes that are neither a member
// nor erased flash, or in a member cut by the image end; per member a header sum that does
// not match, data that does not decode, a CRC that does not match; a member whose bytes run
// into the next member, over the checksum fields, the image sum, the BBSS record or the
// image end, or more than 63 bytes past the area end (the most an add lets a member reach);
// an area sum byte, word sum, byte sum or IMD area that does not hold; a boot-block VGA ROM
// longer than its area or whose byte sum is not 0.
//
// check_warnings names what is sound but worth knowing before a write: a layout hazard (a
// region that commands write covers bytes the layout is read from, see layout_hazards.h),
// an area sum byte that cannot be checked from the image alone, a checksum field that lies
// in the free space after the chain (which is then no longer erased flash up to the area
// end), an option ROM whose legacy image's byte sum is not 0 (the BIOS may skip it), and a
// logo member whose data is no logo bitmap (it starts "ORBM"), which a board does not show.
// Warnings are no faults.
//
// The guard compares two checks: a fault of the new image that the old one does not have
// stops a write. Faults are matched by what they are about (the member's own bytes, wherever
// it moved), so faults an image already had never block edits elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "image/layout_hazards.h"
#include "inspect/image_report.h"

namespace tolvan::inspect {

enum class FaultKind : std::uint8_t {
  layout,
  system_bios,
  chain,
  header_sum,
  decode,
  crc,
  overlap,
  area_end,
  area_sum,
  word_sum,
  imd_area,
  btvga,
};

struct Fault {
  FaultKind kind = FaultKind::layout;
  std::optional<unsigned> member;  // member index (0: System BIOS); none for the image
  std::string type;                // the member's item name ("PCI ROM[A]"), empty for the image
  std::uint64_t offset = 0;        // file offset the fault is at
  std::string what;  // what is wrong, e.g. "header sum is 0x12, the header sums to 0x13"
  // What makes it the same fault in another image: the kind and the bytes it is about.
  std::string identity;
  // Damage to what the image holds counts for the write guard. The byte sum of a
  // boot-block VGA ROM does not: it is the ROM file's own, and "/btvga" writes any ROM that
  // carries the 55 AA signature.
  bool guards_writes = true;

  // One line: "member 3 (PCI ROM[A]) at 0x2C3F6: header sum is ..." or "image at 0x...: ...".
  std::string line() const;
};

const char* fault_kind_name(FaultKind kind);

enum class WarningKind : std::uint8_t {
  hazard,            // a write region covers a layout source
  unchecked,         // the area sum byte cannot be checked from the image alone
  split_free_space,  // a field the checksum finish writes cuts the free space in two
  rom_sum,           // an option ROM's legacy image does not sum to 0
  no_logo_bitmap,    // a logo member whose data is no logo bitmap
};

struct Warning {
  WarningKind kind = WarningKind::hazard;
  std::uint64_t offset = 0;  // the byte it is about
  std::string what;
  // One line: "warning at 0x6000A: ...".
  std::string line() const;
};

const char* warning_kind_name(WarningKind kind);

// The faults of an image, in the order the check finds them. Empty: the image is sound.
std::vector<Fault> check_image(ByteView image);
// The same over facts already gathered from `image`.
std::vector<Fault> check_report(const ImageReport& report, ByteView image);

// The warnings of an image whose layout reads (none when it does not).
std::vector<Warning> check_warnings(const ImageReport& report, ByteView image);

// What the write guard keeps of an image: its faults, its layout and the bytes that layout
// is read from.
struct CheckedImage {
  std::vector<Fault> faults;
  std::optional<image::ImageLayout> layout;
  std::optional<image::LayoutReading> reading;
};
CheckedImage checked(ByteView image);
// The same over the facts already gathered from `image` (inspected once, used twice).
CheckedImage checked(const ImageReport& report, ByteView image);

// The faults of `after` that guard writes and that `before` does not have (as many times as
// `before` has them fewer), and a layout that no longer reads the same (image::layout_change:
// a byte it is read from changed, or one of its values). Empty: the write may go ahead.
std::vector<Fault> new_faults(const CheckedImage& before, const CheckedImage& after);
// The same, with the bytes of `after`: where they no longer read at all, the fault names
// the byte of the layout that changed as well.
std::vector<Fault> new_faults(const CheckedImage& before, const CheckedImage& after,
                              ByteView after_image);

}  // namespace tolvan::inspect
