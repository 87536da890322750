/*
 * Judges an image from its inspection report and tells which faults a write brought in. Checker
 * turns the report into faults, each with a kind and an identity, while check_warnings collects
 * conditions that are worth telling but are no faults. checked bundles the faults with a snapshot
 * of the layout's sources, and new_faults compares two such bundles, so an image that had faults
 * before a command is blamed only for those that were added. The identity links the two sides, so
 * it is built from what a fault is about rather than from its message. A report must go with the
 * very image it was made from.
 */
#include "inspect/check.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "image/component_types.h"
#include "image/image_checksums.h"
#include "inspect/rom_text.h"
#include "lzh/member_header.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

constexpr std::uint64_t kMostPastAreaEnd = 63;  // an add lets a member end this far past it

std::string hex(std::uint64_t v) {
  return platform::format("0x%llX", static_cast<unsigned long long>(v));
}

bool is_logo_bitmap(ByteView data) {
  // The size test comes first, so that short or empty data is never indexed.
  return data.size() >= 4 && data[0] == 'O' && data[1] == 'R' && data[2] == 'B' && data[3] == 'M';
}

// "begins 89 50 4E 47" or "is empty".
std::string data_start_words(ByteView head) {
  if (head.empty()) return "is empty";
  std::string out = "begins";
  for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
    out += platform::format(" %02X", head[i]);
  }
  return out;
}

// Holds the report by reference and the image as a view, so both must outlive it. It serves for
// one run: run moves the collected faults out. The order of the checks in run is the order in
// which faults are shown.
class Checker {
 public:
  Checker(const ImageReport& report, ByteView image) : r_(report), image_(image) {}

  std::vector<Fault> run() {
    // The later checks take their offsets from the layout, so without one this is the only fault.
    // The refusal itself is the identity: an image that is refused for another reason afterwards
    // has a new fault.
    if (r_.layout_error) {
      image_fault(FaultKind::layout, 0, "the layout cannot be read: " + *r_.layout_error,
                  *r_.layout_error);
      return std::move(faults_);
    }
    if (r_.system_bios) {
      member_checks(*r_.system_bios);
    } else {
      // Index 0 stands for the System BIOS member; overlaps relies on the same number to exempt it
      // from the area end test.
      add({FaultKind::system_bios, 0u, "System BIOS", r_.layout.system_bios,
           "no System BIOS member here", "system-bios"});
    }
    for (const MemberFacts& m : r_.members) member_checks(m);
    chain_end();
    overlaps();
    checksums();
    btvga();
    return std::move(faults_);
  }

 private:
  void add(Fault f) { faults_.push_back(std::move(f)); }

  void image_fault(FaultKind kind, std::uint64_t offset, std::string what, std::string about) {
    add({kind, std::nullopt, "", offset, std::move(what), std::move(about)});
  }

  void member_fault(const MemberFacts& m, FaultKind kind, std::string what,
                    const std::string& about = "") {
    // The member's digest makes the identity, so a fault can be matched although its offset or
    // wording differs. `about` keeps several faults of one kind on one member apart, such as a
    // member that overlaps both the next member and a fixed field.
    add({kind, m.index, m.item_name, m.offset, std::move(what),
         member_digest(image_, r_, m) + about});
  }

  void member_checks(const MemberFacts& m) {
    if (!m.header_sum_ok) {
      std::string what = platform::format("header sum is 0x%02X, the header sums to 0x%02X",
                                          m.header_sum_stored, m.header_sum_computed);
      if (m.header_sum_with_zero_offset) {
        // Adds to the explanation only; kind and identity stay those of a plain header sum fault.
        what += platform::format(
            "; it holds only with the load offset word 0x%04X read as 0, and only option-ROM "
            "readers read it so (an extract of this member fails)",
            m.load_offset);
      }
      member_fault(m, FaultKind::header_sum, std::move(what));
    }
    // Each case other than decoded gives a fault of the decode kind without an `about`, so one
    // member going from one such state to another keeps the same kind and identity.
    switch (m.decode) {
      case DecodeStatus::decoded:
        if (!m.crc_matches()) {
          member_fault(m, FaultKind::crc,
                       platform::format("CRC is 0x%04X, the decoded data gives 0x%04X",
                                        m.crc_stored, *m.crc_computed));
        }
        break;
      case DecodeStatus::failed:
        member_fault(m, FaultKind::decode,
                     platform::format(
                         "does not decode (%s after %llu of %u bytes)", m.decode_message.c_str(),
                         static_cast<unsigned long long>(m.decoded_size), m.original_size));
        break;
      case DecodeStatus::unknown_method:
        member_fault(m, FaultKind::decode, "method " + m.method + " cannot be decoded");
        break;
      case DecodeStatus::too_large:
        member_fault(
            m, FaultKind::decode,
            platform::format("claims an original size of %u bytes; not decoded", m.original_size));
        break;
      case DecodeStatus::over_budget:
        member_fault(m, FaultKind::decode,
                     platform::format("not decoded: the members before it expand to more than "
                                      "%llu bytes, the most one check expands",
                                      static_cast<unsigned long long>(kMaxInspectionDecode)));
        // Not looked at is no damage: an image whose members already expand that far keeps
        // the guard from blocking every add (the new member comes after them).
        faults_.back().guards_writes = false;
        break;
    }
  }

  void chain_end() {
    // The number the next member would have: after three listed members the chain fault speaks of
    // member 4.
    const unsigned index = static_cast<unsigned>(r_.members.size()) + 1;
    const std::uint64_t at = r_.chain_end_offset;
    // The identity is drawn from one header window at the chain's end, not from the message.
    const std::string about = own_bytes_digest(image_, r_, at, at + lzh::kHeaderWindow);
    if (r_.chain_end == ChainEnd::not_member) {
      add({FaultKind::chain, index, "", at,
           "neither a member nor erased flash: the chain ends here", about});
    } else if (r_.chain_end == ChainEnd::truncated) {
      add({FaultKind::chain, index, "", at,
           "member cut by the image end (or no room for one): the chain ends here", about});
    } else if (r_.chain_end == ChainEnd::erased) {
      stranded_bytes(index, at);
    }
  }

  // Erased flash ends the chain, and every add and release leaves erased flash from there
  // to the area end. Bytes that are not 0xFF there (outside the fields that lie in the area)
  // are what the walk no longer reaches: a header whose compressed size reads 0xFFFFFFFF
  // ends the chain as erased flash does and strands the members after it.
  void stranded_bytes(unsigned index, std::uint64_t at) {
    // The ranges where bytes other than 0xFF are expected even behind the chain's end: the fixed
    // fields, 64 KB from the micro-code area and, where its marker was found, the boot-block VGA
    // area. They have no names because this list is never printed.
    std::vector<Field> skip = fixed_fields();
    const image::ImageLayout& l = r_.layout;
    skip.push_back({"", l.microcode_area, std::uint64_t{l.microcode_area} + 0x10000});
    // The room is signed. Without this test a negative one would turn into a huge number in the
    // cast.
    if (r_.btvga.marker_found && r_.btvga.room > 0) {
      skip.push_back({"", r_.btvga.area_offset,
                      r_.btvga.area_offset + static_cast<std::uint64_t>(r_.btvga.room)});
    }
    // The area end may lie past the end of a short image, and image_ is indexed up to this bound.
    const std::uint64_t end = std::min<std::uint64_t>(l.area_end, image_.size());
    for (std::uint64_t p = at; p < end; ++p) {
      if (image_[p] == 0xFF) continue;
      const auto field = std::find_if(skip.begin(), skip.end(),
                                      [&](const Field& f) { return p >= f.from && p < f.to; });
      if (field != skip.end()) {
        // Jumps to the field's last byte, and the loop's ++p then lands just behind it. A hit in
        // [0x5FF00, 0x5FF02) sets p to 0x5FF01 and the scan resumes at 0x5FF02.
        p = field->to - 1;
        continue;
      }
      // One fault stands for the whole stretch: it names the first stranded byte, and its identity
      // covers everything from there to the area end.
      add({FaultKind::chain, index, "", p,
           platform::format("bytes that are not erased flash after the chain's end at %s: the "
                            "chain does not reach them",
                            hex(at).c_str()),
           "stranded" + own_bytes_digest(image_, r_, p, end)});
      return;
    }
  }

  // Byte ranges that a member must not cover: the checksum finish writes them, or the
  // layout is read from them.
  struct Field {
    const char* name;
    std::uint64_t from;
    // Exclusive, as in every range test here.
    std::uint64_t to;
  };

  // Shared by overlaps, which faults members lying on these ranges, and stranded_bytes, which
  // skips them. A range added here therefore changes both checks.
  std::vector<Field> fixed_fields() const {
    const image::ImageLayout& l = r_.layout;
    std::vector<Field> fields;
    const std::uint64_t sum_at = r_.checksums.area_sum_offset;
    fields.push_back({"the area checksum bytes", sum_at, sum_at + 2});
    if (l.imd_check) {
      // With the signature present the finish leaves the IMD area alone, so members may lie there
      // and no field is reserved.
      if (!r_.checksums.imd_signature) {
        fields.push_back({"the IMD area", l.imd_area, std::uint64_t{l.imd_area} + 0x400});
      }
    } else {
      const std::uint64_t at = r_.checksums.image_sum_offset;
      fields.push_back({"the image sum word", at, at + 2});
    }
    const std::uint64_t tag = l.bbss.offset();
    fields.push_back({"the BBSS record", tag - image::bbss::kFirstPosition, tag + 35});
    return fields;
  }

  void overlaps() {
    std::vector<const MemberFacts*> all;
    // The System BIOS member takes part in the overlap tests like the others, although it is not
    // in r_.members.
    if (r_.system_bios) all.push_back(&*r_.system_bios);
    for (const MemberFacts& m : r_.members) all.push_back(&m);
    const std::vector<Field> fields = fixed_fields();

    // In offset order, a member that runs into any later member runs into the next one:
    // one fault names that one, and the check stays linear however many members there are.
    std::stable_sort(all.begin(), all.end(), [](const MemberFacts* a, const MemberFacts* b) {
      // The sort is stable, so of two members at one offset the one pushed first stays first, and
      // the faults come out in the same order each time.
      return a->offset < b->offset;
    });
    for (std::size_t i = 0; i < all.size(); ++i) {
      const MemberFacts* m = all[i];
      const std::uint64_t end = std::uint64_t{m->offset} + m->extent;
      const MemberFacts* next = i + 1 < all.size() ? all[i + 1] : nullptr;
      // Members that only touch are fine. One at 0x1000 with an extent of 0x200 ends at 0x1200: a
      // next member at 0x1200 passes, one at 0x1180 is overrun by 128 bytes.
      if (next && next->offset < end) {
        member_fault(*m, FaultKind::overlap,
                     platform::format("its bytes run %llu bytes into member %u at %s",
                                      static_cast<unsigned long long>(end - next->offset),
                                      next->index, hex(next->offset).c_str()),
                     "member");
      }
      for (const Field& f : fields) {
        // Both ranges exclude their end, so a member that ends exactly where a field starts does
        // not reach over it. One member may give a fault for each field it covers.
        if (m->offset < f.to && end > f.from) {
          member_fault(*m, FaultKind::overlap,
                       std::string("its bytes reach over ") + f.name + " at " + hex(f.from),
                       f.name);
        }
      }
      if (end > image_.size()) {
        member_fault(*m, FaultKind::overlap,
                     platform::format("its data runs %llu bytes past the image end",
                                      static_cast<unsigned long long>(end - image_.size())),
                     "image-end");
      }
      const std::uint64_t area_end = r_.layout.area_end;
      // With an area end of 0x60000 a member may end at 0x6003F, its last byte being 0x6003E; an
      // end of 0x60040 is a fault.
      if (m->index != 0 && end > area_end + kMostPastAreaEnd) {
        member_fault(*m, FaultKind::area_end,
                     platform::format("ends %llu bytes past the area end %s (an add allows 63)",
                                      static_cast<unsigned long long>(end - area_end),
                                      hex(area_end).c_str()));
      }
    }
  }

  // These identities are fixed words without the sums in them. An image whose area sum was wrong
  // before a command and is wrong by another value after it therefore has no new fault.
  void checksums() {
    const ChecksumFacts& c = r_.checksums;
    if (!c.area_sum_holds) {
      image_fault(FaultKind::area_sum, c.area_sum_offset,
                  platform::format("area sum byte is 0x%02X, the area sums to 0x%02X",
                                   c.area_sum_stored, c.area_sum_computed),
                  "area-sum");
    }
    if (!c.word_sum_holds) {
      image_fault(FaultKind::word_sum, c.image_sum_offset,
                  platform::format("word sum of the image is 0x%04X, not 0", c.word_sum),
                  "word-sum");
    }
    if (!c.imd_area_holds) {
      // One flag covers two conditions, so the byte sum picks the wording: a sum other than 0 is
      // quoted, otherwise the area's contents are named.
      image_fault(FaultKind::imd_area, r_.layout.imd_area,
                  c.byte_sum != 0
                      ? platform::format("byte sum of the image is 0x%02X, not 0", c.byte_sum)
                      : std::string("IMD area is not as the checksum finish leaves it"),
                  "imd-area");
    }
  }

  void btvga() {
    const BtvgaFacts& b = r_.btvga;
    if (!b.rom_present) return;
    // The length is tested first, and the byte sum only for a ROM that fits its area, so at most
    // one of the two faults is given.
    if (!b.rom_fits) {
      image_fault(FaultKind::btvga, b.area_offset,
                  platform::format("boot-block VGA ROM of %u bytes is longer than its area "
                                   "(%lld bytes)",
                                   b.rom_length, static_cast<long long>(b.room)),
                  "btvga-length");
    } else if (b.rom_sum != 0) {
      image_fault(FaultKind::btvga, b.area_offset,
                  platform::format("boot-block VGA ROM's byte sum is 0x%02X, not 0", b.rom_sum),
                  "btvga-sum");
      // The fault is still reported, but added_faults passes over it, so a bad sum in this ROM
      // does not count against a write.
      faults_.back().guards_writes = false;
    }
  }

  const ImageReport& r_;
  ByteView image_;
  std::vector<Fault> faults_;
};

}  // namespace

// Gives, for example, "member 3 (PCI ROM[B]) at 0x2C3F6: ...", or "image at 0x0: ..." for a fault
// without a member. A chain fault has a number but no type, as nothing was recognised there.
std::string Fault::line() const {
  std::string where;
  if (member) {
    where = platform::format("member %u", *member);
    if (!type.empty()) where += " (" + type + ")";
  } else {
    where = "image";
  }
  return where + " at " + hex(offset) + ": " + what;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. The return at the end serves values outside the enumeration.
const char* fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::layout:
      return "layout";
    case FaultKind::system_bios:
      return "system-bios";
    case FaultKind::chain:
      return "chain";
    case FaultKind::header_sum:
      return "header-sum";
    case FaultKind::decode:
      return "decode";
    case FaultKind::crc:
      return "crc";
    case FaultKind::overlap:
      return "overlap";
    case FaultKind::area_end:
      return "area-end";
    case FaultKind::area_sum:
      return "area-sum";
    case FaultKind::word_sum:
      return "word-sum";
    case FaultKind::imd_area:
      return "imd-area";
    case FaultKind::btvga:
      return "btvga";
  }
  return "";
}

std::string Warning::line() const {
  return "warning at " + hex(offset) + ": " + what;
}

const char* warning_kind_name(WarningKind kind) {
  switch (kind) {
    case WarningKind::hazard:
      return "hazard";
    case WarningKind::unchecked:
      return "unchecked";
    case WarningKind::split_free_space:
      return "split-free-space";
    case WarningKind::rom_sum:
      return "rom-sum";
    case WarningKind::no_logo_bitmap:
      return "no-logo-bitmap";
  }
  return "";
}

std::vector<Warning> check_warnings(const ImageReport& report, ByteView image) {
  std::vector<Warning> warnings;
  // The checks below take ranges from the layout, and an unreadable layout is already a fault from
  // Checker.
  if (report.layout_error) return warnings;
  for (const image::LayoutHazard& h : image::layout_hazards(image, report.layout)) {
    warnings.push_back({WarningKind::hazard, h.offset, h.text()});
  }
  const ChecksumFacts& c = report.checksums;
  if (!c.area_sum_checked) {
    warnings.push_back(
        {WarningKind::unchecked, c.area_sum_offset,
         "the area sum byte cannot be checked from the image alone: " +
             c.area_sum_unchecked_reason + " at " + hex(c.image_sum_offset) +
             " lies in the bytes it covers, and the checksum finish writes it after the area "
             "sum byte"});
  }
  const FreeSpaceFacts& free = report.free_space;
  // Warns only when some field lies within the free space. The total can then look large enough
  // for a member that does not fit before the cut.
  if (free.known && !free.cut_by.empty()) {
    warnings.push_back(
        {WarningKind::split_free_space, free.cut_at,
         "the free space from " + hex(free.from) + " to the area end " + hex(free.to) +
             " is cut in two by " + free.cut_by + " at " + hex(free.cut_at) + ": " +
             std::to_string(free.before_cut()) +
             " bytes of it lie before that field, and an add that would reach the field is "
             "refused"});
  }
  for (const MemberFacts& m : report.members) {
    if (!m.rom) continue;
    const std::string member = platform::format("member %u (%s", m.index, m.item_name.c_str()) +
                               (m.stored_name_text.empty() ? "" : ", " + m.stored_name_text) + ")";
    // A slot's member without 55 AA is no ROM at all: the report and --rom-info say so.
    if (!m.rom->signature()) continue;
    const formats::RomImage* legacy = m.rom->legacy_image();
    // Only a legacy image is summed here; a ROM without one gives no warning.
    if (!legacy || legacy->sum_holds()) continue;
    // The reasons go from the coarsest to the finest: the byte sum is quoted only when the length
    // is not 0 and lies within the data.
    const std::string sum =
        !legacy->length_in_data
            ? platform::format("its length (size byte 0x%02X: %u bytes) runs past its data",
                               legacy->size_byte, legacy->length)
        : legacy->length == 0 ? std::string("its size byte is 0")
                              : platform::format("its byte sum is 0x%02X, not 0", legacy->sum);
    warnings.push_back({WarningKind::rom_sum, m.offset,
                        platform::format("%s, %s: the legacy image at 0x%X: ", member.c_str(),
                                         rom_identity_line(*m.rom).c_str(), legacy->offset) +
                            sum + "; the BIOS may skip this ROM (tolvan --rom-fix-sum IMAGE " +
                            std::to_string(m.index) + " mends it)"});
  }
  // A logo member that does not decode is a fault already; one that does must hold a logo
  // bitmap, or the board shows nothing of it.
  for (const MemberFacts& m : report.members) {
    if (!image::holds_logo_bitmap(m.load_segment) || m.decode != DecodeStatus::decoded) continue;
    if (is_logo_bitmap(m.data_head)) continue;
    warnings.push_back(
        {WarningKind::no_logo_bitmap, m.offset,
         platform::format("member %u (%s) holds no logo bitmap: its data %s, not "
                          "\"ORBM\"; a board shows no logo from it",
                          m.index, m.item_name.c_str(), data_start_words(m.data_head).c_str())});
  }
  return warnings;
}

std::vector<Fault> check_report(const ImageReport& report, ByteView image) {
  return Checker(report, image).run();
}

std::vector<Fault> check_image(ByteView image) {
  return check_report(inspect_image(image), image);
}

CheckedImage checked(ByteView image) {
  return checked(inspect_image(image), image);
}

// Layout and reading stay unset when the layout cannot be read, and new_faults decides by their
// presence. The reading holds copies of the source bytes, so the result can still be compared
// after the image has been edited.
CheckedImage checked(const ImageReport& report, ByteView image) {
  CheckedImage c;
  c.faults = check_report(report, image);
  if (!report.layout_error) {
    c.layout = report.layout;
    c.reading = image::layout_reading(image, report.layout);
  }
  return c;
}

namespace {

// The faults of `after` that guard writes and that `before` does not have.
std::vector<Fault> added_faults(const CheckedImage& before, const CheckedImage& after) {
  // Each fault of `before` accounts for one guarding fault of the same kind and identity in
  // `after`, taken in their order; the faults left over are the new ones. Both sides go
  // sorted by kind and identity (the check runs on every write; a map of copied identities
  // cost more than the check of a small image).
  using Key = std::pair<FaultKind, std::string_view>;
  // The key views the identity inside the fault, so both CheckedImage objects must stay unchanged
  // while the lists built from it are in use.
  const auto key = [](const Fault& f) { return Key{f.kind, f.identity}; };
  std::vector<Key> known;
  known.reserve(before.faults.size());
  // Faults that do not guard writes count as known too. A member left undecoded for the expansion
  // limit before, and failing to decode after, has the same kind and identity and is not new.
  for (const Fault& f : before.faults) known.push_back(key(f));
  std::sort(known.begin(), known.end());
  // Positions are sorted rather than the faults themselves, so the new ones can be returned in the
  // order the check found them.
  std::vector<std::size_t> guarding;
  for (std::size_t i = 0; i < after.faults.size(); ++i) {
    if (after.faults[i].guards_writes) guarding.push_back(i);
  }
  std::stable_sort(guarding.begin(), guarding.end(), [&](std::size_t a, std::size_t b) {
    return key(after.faults[a]) < key(after.faults[b]);
  });
  std::vector<bool> is_new(after.faults.size(), false);
  auto next_known = known.begin();
  for (const std::size_t i : guarding) {
    const Key wanted = key(after.faults[i]);
    while (next_known != known.end() && *next_known < wanted) ++next_known;
    // Each known fault is used up by one match. If a kind and identity occur once before and twice
    // after, the first takes the match and the second is new.
    if (next_known != known.end() && *next_known == wanted) {
      ++next_known;
    } else {
      is_new[i] = true;
    }
  }
  std::vector<Fault> added;
  for (std::size_t i = 0; i < after.faults.size(); ++i) {
    if (is_new[i]) added.push_back(after.faults[i]);
  }
  return added;
}

Fault layout_changed(const image::LayoutChange& change) {
  return {FaultKind::layout,
          std::nullopt,
          "",
          change.offset,
          "the layout would no longer read as it did: " + change.what,
          "layout-changed"};
}

}  // namespace

// Adds the layout comparison to the fault comparison, because a layout can read without any fault
// and still read differently. It needs a reading on both sides; otherwise only the faults are
// compared.
std::vector<Fault> new_faults(const CheckedImage& before, const CheckedImage& after) {
  std::vector<Fault> added = added_faults(before, after);
  if (before.reading && after.reading) {
    if (const auto change = image::layout_change(*before.reading, *after.reading)) {
      added.push_back(layout_changed(*change));
    }
  }
  return added;
}

std::vector<Fault> new_faults(const CheckedImage& before, const CheckedImage& after,
                              ByteView after_image) {
  // The image bytes are needed only when the layout read before and does not read now; all other
  // cases go to the overload above.
  if (!before.reading || after.reading) return new_faults(before, after);
  // The new image does not read: the fault that says so names the byte that changed.
  std::vector<Fault> added = added_faults(before, after);
  // Drops the general fault about the unreadable layout in favour of the one added next. The order
  // matters: that one is of the layout kind as well and would be erased with it.
  std::erase_if(added, [](const Fault& f) { return f.kind == FaultKind::layout; });
  if (const auto change = image::layout_change(*before.reading, after_image)) {
    added.push_back(layout_changed(*change));
  }
  return added;
}

}  // namespace tolvan::inspect
