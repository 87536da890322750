/*
 * Plans changes to the CPU updates of an image as edits on lists: both places are read into
 * entries, copied into working items, edited in memory and written into a copy of the image.
 * Planner carries this state. Its start must succeed before its lists or cannot_change are used,
 * and finish comes last, writing the changed places and then the checksums. An error at any step
 * drops the copy, so the caller's image is never half changed. The reading half,
 * read_microcode_places, also stands alone and reports the entries, free space and problems of
 * each place.
 */
#include "components/microcode_updates.h"

#include <algorithm>
#include <cstring>

#include "common/fatal.h"
#include "components/new_member.h"
#include "image/btvga_marker.h"
#include "image/chain.h"
#include "image/component_types.h"
#include "image/image_checksums.h"
#include "image/microcode_slot.h"
#include "platform/files.h"
#include "platform/format.h"

namespace tolvan::components {
namespace {

constexpr std::uint8_t kErased = 0xFF;

std::string hex(std::uint64_t v) {
  return platform::format("0x%llX", static_cast<unsigned long long>(v));
}

// Rounds up to a multiple of 2048: 0 stays 0, 1 gives 2048, 2048 stays 2048 and 2049 gives 4096.
std::uint32_t whole_slots(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes + kUpdateSlotSize - 1) / kUpdateSlotSize *
                                    kUpdateSlotSize);
}

// An empty range counts as erased, so callers that treat "no bytes" differently test for that
// themselves. For a single byte the comparison covers zero bytes and the first test decides.
bool all_erased(ByteView bytes) {
  // Every byte is the first one when the bytes equal themselves moved on by one.
  return bytes.empty() || (bytes[0] == kErased &&
                           std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// The entries of a place from its start: an update with a walkable header takes the slots of
// its total size (as far as the place goes); a slot holding a record that "/D" shows (an
// update or bridge record without a walkable header) takes one slot; a slot whose first byte
// is 0xFF, or any other bytes, end the walk. Returns where it ended.
std::uint32_t walk_entries(ByteView data, std::vector<PlaceEntry>& entries) {
  std::size_t p = 0;
  while (p < data.size() && data[p] != kErased) {
    const ByteView rest = data.subspan(p);
    PlaceEntry e;
    e.offset = static_cast<std::uint32_t>(p);
    // The total is read before the header is known to be plausible, so it must not be used outside
    // the branch that checks both. An update claiming more bytes than are left is not walked as an
    // update; it can still pass as a one-slot record below.
    const std::uint32_t total = formats::update_total_size(rest);
    if (formats::plausible_update_header(rest) && total <= rest.size()) {
      e.update = true;
      // Decoded member data need not end on a slot boundary. With a total of 3000 and 3072 bytes
      // left, the rounded 4096 would run past the end, so the length becomes 3072 and the walk
      // stops there.
      e.length = static_cast<std::uint32_t>(std::min<std::size_t>(whole_slots(total), rest.size()));
      e.facts = formats::update_facts(rest);
      e.fault = formats::update_fault(rest);
    } else if (rest.size() >= kUpdateSlotSize &&
               (image::is_update_record(rest.first(kUpdateSlotSize)) ||
                image::is_bridge_record(rest.first(kUpdateSlotSize)))) {
      // The record tests get exactly one slot, which is why at least 2048 bytes must remain. The
      // entry has no facts and stays out of revision matching and removal.
      e.length = kUpdateSlotSize;
    } else {
      break;
    }
    entries.push_back(std::move(e));
    p += entries.back().length;
  }
  return static_cast<std::uint32_t>(p);
}

// A half-open range of file offsets, `to` being the first byte after the field. The name ends up
// in messages through stopped_by.
struct Field {
  const char* name;
  std::uint64_t from;
  std::uint64_t to;
};

// The image's own fields that an area write must leave alone.
std::vector<Field> own_fields(ByteView image, const image::ImageLayout& l) {
  std::vector<Field> fields;
  fields.push_back(
      {"the compressed area", l.chain_start, std::uint64_t{l.area_end} + image::kAreaEndSlack});
  const image::ChainEntry bios = image::chain_entry_at(image, l.system_bios);
  if (bios.is_member()) {
    fields.push_back({"the System BIOS member", l.system_bios, bios.next()});
  }
  const std::uint64_t tag = l.bbss.offset();
  // The layout gives the offset of the tag inside the record, so the range begins before it and
  // ends 35 bytes after the tag's start.
  fields.push_back({"the BBSS record", tag - image::bbss::kFirstPosition, tag + 35});
  // The last two bytes of the 4 KB page that starts at checksum_page.
  fields.push_back({"the area checksum bytes", std::uint64_t{l.checksum_page} + 0xFFE,
                    l.checksum_page + 0x1000ull});
  // An image is protected by one of these two, depending on the layout: the IMD area or a sum word
  // near the end of the image.
  if (l.imd_check) {
    fields.push_back({"the IMD area", l.imd_area, std::uint64_t{l.imd_area} + image::kImdAreaSize});
  } else {
    const std::uint64_t sum = l.image_size - image::kImageSumFromEnd;
    fields.push_back({"the image sum word", sum, sum + 2});
  }
  if (l.large_layout) {
    // Just the top four bits of the locator select a page within the block. A value of 0x3ABC
    // gives 0x3000, so the protected word is at block_start + 0x300A.
    const std::uint16_t d = get_u16(image, tag + image::bbss::kPageLocator);
    const std::uint64_t word = std::uint64_t{l.bbss.block_start} + (d & 0xF000u) + 0x0A;
    fields.push_back({"the checksum page locator word", word, word + 2});
  }
  const std::uint32_t marker = image::find_btvga_marker(image);
  // A result equal to kBtvgaAreaEnd means that no marker was found. The marker counts from the
  // start of the search window at the image's end, and the size test keeps the subtraction below
  // from wrapping in a small image.
  if (marker != image::kBtvgaAreaEnd && image.size() >= image::kBtvgaSearchFromEnd) {
    const std::uint64_t base = image.size() - image::kBtvgaSearchFromEnd;
    fields.push_back({"the boot-block VGA area", base + marker - 16, base + image::kBtvgaAreaEnd});
  }
  return fields;
}

AreaPlace read_area(ByteView image, const image::ImageLayout& l) {
  AreaPlace a;
  a.offset = l.microcode_area;
  const ByteView window = slice(image, l.microcode_area, kMicrocodeAreaWindow);
  // A last slot that the image cuts short is dropped, so the data is a whole number of slots, 32
  // at most for the 64 KB window.
  const std::size_t slots = window.size() / kUpdateSlotSize;
  a.data.assign(window.begin(),
                window.begin() + static_cast<std::ptrdiff_t>(slots * kUpdateSlotSize));
  const std::vector<Field> fields = own_fields(image, l);
  a.writable = static_cast<std::uint32_t>(a.data.size());
  for (std::size_t k = 0; k < slots; ++k) {
    const std::uint64_t from = std::uint64_t{a.offset} + k * kUpdateSlotSize;
    const std::uint64_t to = from + kUpdateSlotSize;
    // Ranges that merely meet do not overlap: for the slot 0x1800 to 0x2000, a field ending at
    // 0x1800 or starting at 0x2000 leaves it writable, while one starting at 0x1FFE does not. When
    // several fields touch a slot, the first in the list is named.
    const auto hit = std::find_if(fields.begin(), fields.end(),
                                  [&](const Field& f) { return f.from < to && from < f.to; });
    if (hit != fields.end()) {
      // The writable part is a prefix: the first slot that touches a field ends it, even if later
      // slots are clear.
      a.writable = static_cast<std::uint32_t>(k * kUpdateSlotSize);
      a.stopped_by = hit->name;
      break;
    }
  }
  // The walk covers the whole window and not just the writable part, so `used` may exceed
  // `writable`. The free count is then 0 and write_area refuses the place.
  a.used = walk_entries(a.data, a.entries);
  // With used = 4096, writable = 12288 and both slots between them erased, free becomes 8192. A
  // slot with other bytes ends the count, and erased slots behind it do not count.
  for (std::uint32_t p = a.used; p + kUpdateSlotSize <= a.writable; p += kUpdateSlotSize) {
    if (!all_erased(ByteView(a.data).subspan(p, kUpdateSlotSize))) break;
    a.free += kUpdateSlotSize;
  }
  return a;
}

MemberPlace read_member(ByteView image, const image::ChainEntry& e, unsigned index, Codec& codec) {
  MemberPlace m;
  m.index = index;
  m.offset = e.offset;
  m.span = e.span;
  m.stored_name = e.stored_name();
  m.stored = e.method_digit() == '0';
  // Tested on the header's claim before decoding, so that a damaged size field does not start a
  // huge decode.
  if (e.original_size() > platform::kMaxComponentSize) {
    m.problem = platform::format("claims %u decoded bytes, more than the %llu a component may have",
                                 e.original_size(),
                                 static_cast<unsigned long long>(platform::kMaxComponentSize));
    return m;
  }
  try {
    lzh::DecodeResult r = codec.decoder().decode_member(slice(image, e.offset, e.span));
    // The most basic failure is reported first. The CRC is compared last, once the method is known
    // and the decoder reported no fatal message, and just when the header's CRC is usable.
    if (r.unknown_method) {
      m.problem = "its method cannot be decoded";
    } else if (r.fatal_message) {
      m.problem = "it does not decode (" + *r.fatal_message + ")";
    } else if (r.header.crc_usable() && r.crc != r.header.crc) {
      m.problem =
          platform::format("its CRC is 0x%04X, the decoded data gives 0x%04X", r.header.crc, r.crc);
    }
    // Data that came with a problem is kept and walked too, so its updates still show up and take
    // part in comparisons. The problem text is what makes cannot_change refuse to alter the
    // member.
    m.data = std::move(r.data);
  } catch (const FatalError& error) {
    m.problem = std::string("it does not decode (") + error.what() + ")";
    return m;
  }
  m.used = walk_entries(m.data, m.entries);
  return m;
}

// The working copy of one place during a change.
struct Item {
  Bytes bytes;  // whole slots (the last entry of a member may be shorter)
  bool update = false;
  formats::UpdateFacts facts;
};

// The lists begin as copies of the entries read from the image. The flags are set by whoever edits
// a list, and finish ignores a list whose flag is not set.
struct Work {
  std::vector<Item> area;
  std::vector<Item> member;
  bool area_changed = false;
  bool member_changed = false;
  std::vector<Item>& items(UpdatePlace p) { return p == UpdatePlace::area ? area : member; }
  void changed(UpdatePlace p) { (p == UpdatePlace::area ? area_changed : member_changed) = true; }
};

std::vector<Item> items_of(ByteView data, const std::vector<PlaceEntry>& entries) {
  std::vector<Item> items;
  for (const PlaceEntry& e : entries) {
    const ByteView b = ByteView(data).subspan(e.offset, e.length);
    items.push_back({Bytes(b.begin(), b.end()), e.update, e.facts});
  }
  return items;
}

Bytes joined(const std::vector<Item>& items) {
  Bytes out;
  for (const Item& item : items) {
    out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    // Padding after each item keeps the next one on a slot boundary. A last member entry of 3072
    // bytes grows to 4096 before an added update follows it.
    out.resize(whole_slots(out.size()), kErased);
  }
  return out;
}

std::string place_text(UpdatePlace p) {
  return p == UpdatePlace::area ? "the micro-code area" : "the CPU micro code member";
}

// Keeps a view of the image and a reference to the codec, so both must outlive it. The image is
// read through the view and never written.
class Planner {
 public:
  Planner(ByteView image, Codec& codec) : image_(image), codec_(codec) {}

  // Reads the places; the error when the layout does not read.
  Status start() {
    auto places = read_microcode_places(image_, codec_);
    if (!places) return Error{"the layout cannot be read: " + places.message()};
    p_ = std::move(*places);
    work_.area = items_of(p_.area.data, p_.area.entries);
    // With several members just the last one is loaded for editing. This is enough because
    // cannot_change rejects any edit of the member place in that case.
    if (!p_.members.empty()) {
      const MemberPlace& m = p_.members.back();
      work_.member = items_of(m.data, m.entries);
    }
    return Done{};
  }

  const MicrocodePlaces& places() const { return p_; }
  Work& work() { return work_; }

  // Writes the changed places into a copy of the image and finishes its checksums.
  Result<MicrocodeChange> finish(MicrocodeChange change) {
    // Without edits the change goes back with its notes and no image, which tells the caller that
    // there is nothing to write.
    if (!work_.area_changed && !work_.member_changed) return change;
    Bytes out(image_.begin(), image_.end());
    if (work_.area_changed) {
      if (auto error = write_area(out)) return Error{*error};
    }
    if (work_.member_changed) {
      if (auto error = write_member(out, change.notes)) return Error{*error};
    }
    // Must follow both writes, since the checksums have to match the final bytes.
    image::finish_image(out, p_.layout);
    change.image = std::move(out);
    return change;
  }

  // Why the place cannot be changed, or nothing.
  std::optional<std::string> cannot_change(UpdatePlace place) const {
    if (place == UpdatePlace::area) {
      // The two texts tell the cases apart: with no field recorded there was not one whole slot of
      // the window in the image; otherwise the very first slot touches a field.
      if (p_.area.writable == 0) {
        return "the image has no micro-code area that can be written" +
               (p_.area.stopped_by.empty() ? std::string(" (its window lies outside the image)")
                                           : " (its first slot at " + hex(p_.area.offset) +
                                                 " holds " + p_.area.stopped_by + ")");
      }
      return std::nullopt;
    }
    if (p_.members.size() > 1) {
      std::string list;
      for (const MemberPlace& m : p_.members)
        list += (list.empty() ? "" : ", ") + std::to_string(m.index);
      return "the image holds " + std::to_string(p_.members.size()) +
             " CPU micro code members (members " + list + "); release all but one first";
    }
    if (!p_.members.empty() && p_.members.back().problem) {
      return "CPU micro code member " + std::to_string(p_.members.back().index) +
             " cannot be changed: " + *p_.members.back().problem;
    }
    // Having no member at all is no obstacle, because write_member then creates one.
    return std::nullopt;
  }

 private:
  std::optional<std::string> write_area(Bytes& out) const {
    const AreaPlace& a = p_.area;
    const Bytes content = joined(work_.area);
    // Some entries then lie in slots that hold the image's own fields. Writing the list back would
    // overwrite those fields, even for a change to an earlier entry.
    if (a.used > a.writable) {
      return platform::format(
          "the micro-code area's entries run into %s at %s; the area cannot "
          "be written",
          a.stopped_by.c_str(), hex(std::uint64_t{a.offset} + a.writable).c_str());
    }
    // The entries in use are rewritten as a whole, so their space counts as room. With 6144 used
    // and 4096 free, up to 10240 bytes fit.
    const std::uint32_t room = a.used + a.free;
    if (content.size() > room) {
      return platform::format(
          "the change does not fit in the micro-code area at %s: its updates need %zu bytes, "
          "the area has %u (%u free)",
          hex(a.offset).c_str(), content.size(), room, a.free);
    }
    // A shorter list must also wipe the old tail. With 2048 bytes left of 6144, the remaining 4096
    // become 0xFF; otherwise the old updates there would be read again. Bytes beyond both ends are
    // not touched.
    const std::size_t end = std::max<std::size_t>(content.size(), a.used);
    for (std::size_t i = 0; i < end; ++i) {
      out[a.offset + i] = i < content.size() ? content[i] : kErased;
    }
    return std::nullopt;
  }

  std::optional<std::string> write_member(Bytes& out, std::vector<std::string>& notes) const {
    const image::ImageLayout& l = p_.layout;
    const MemberPlace* old = p_.members.empty() ? nullptr : &p_.members.back();
    Bytes data = joined(work_.member);
    if (old) {
      // What follows the updates stays after them: other bytes as they are; an erased fill
      // keeps the member's decoded size where the updates leave room for it.
      const ByteView tail = ByteView(old->data).subspan(old->used);
      // Example: 8192 decoded bytes, of which 6144 were updates and the rest fill, now hold 4096
      // bytes of updates and are filled up to 8192 again. If no update is left and the tail is
      // mere fill, the data stays empty and the member is released below. Other trailing bytes
      // keep the member alive.
      if (!all_erased(tail)) {
        data.insert(data.end(), tail.begin(), tail.end());
      } else if (!tail.empty() && !data.empty() && data.size() < old->data.size()) {
        data.resize(old->data.size(), kErased);
      }
      // Taken out before the search for the chain's end, so that the old member's space counts as
      // room for the new one. A failure here may leave `out` altered, which is harmless as finish
      // then discards it.
      const image::Compaction c = image::remove_member(out, old->offset, old->span, l.area_end);
      if (!c.done) {
        return platform::format(
            "CPU micro code member %u at %s cannot be taken out of the chain: "
            "the member at %s cannot be moved",
            old->index, hex(old->offset).c_str(), hex(c.blocking_member).c_str());
      }
    }
    if (data.empty()) {
      if (!old) return std::nullopt;
      notes.push_back(platform::format("CPU micro code member %u holds nothing now and is released",
                                       old->index));
      return std::nullopt;
    }
    // The end of the chain, found as an add finds it.
    const std::uint32_t bound = image::walk_bound(l);
    // Walks the modified copy and not the input, because removing the old member may have moved
    // the end of the chain.
    std::uint64_t p = l.chain_start;
    for (;;) {
      const image::ChainEntry e = image::chain_entry_at(out, static_cast<std::uint32_t>(p));
      if (e.kind == image::ChainStop::erased && p < bound) break;
      // Anything but a member stops the search with an error, and so does a member that reaches
      // the bound. The 32-bit test protects the narrowing of `p` in the next round.
      if (e.kind != image::ChainStop::member || e.next() >= bound || e.next() > 0xFFFFFFFFu) {
        return platform::format(
            "the chain has no erased flash to add a member to before %s "
            "(it ends at %s)",
            hex(bound).c_str(), hex(e.is_member() ? e.next() : p).c_str());
      }
      p = e.next();
    }
    lzh::EncodeRequest request;
    request.flags = 0;
    request.stored_name = old ? old->stored_name : kMicrocodeMemberName;
    // This load address gives the member the segment by which read_microcode_places recognizes it
    // when the new image is read.
    request.load_address_text = "4001:0";
    lzh::EncodeEvents quiet;
    const lzh::EncodeResult encoded = codec_.encoder().encode_member(data, request, quiet);
    const NewMember member = plain_member(encoded.member_file);
    const std::uint64_t limit = std::uint64_t{l.area_end} + image::kAreaEndSlack - 1;
    // The length includes the end mark after the member. The first test keeps it within the
    // compressed area, the second within the image buffer, which the subspan below relies on.
    if (p + member.length > limit || p + member.length > out.size()) {
      return platform::format(
          "the CPU micro code member does not fit: encoded it takes %llu bytes, the compressed "
          "area has %lld free",
          static_cast<unsigned long long>(member.length),
          static_cast<long long>(std::int64_t(limit) - std::int64_t(p)));
    }
    copy_new_member(std::span(out).subspan(p, member.length), encoded.member_file, member);
    return std::nullopt;
  }

  ByteView image_;
  Codec& codec_;
  MicrocodePlaces p_;
  Work work_;
};

// Where an update goes when the user names no place: where updates of its family are (the
// place with more of them; the member on a tie), else the member.
UpdatePlace default_place(Work& work, const formats::UpdateFacts& facts) {
  const unsigned family = formats::decode_signature(facts.signature).family;
  // Counts the working lists and not the image, so updates placed earlier in the same add
  // influence where later ones go.
  const auto count = [&](const std::vector<Item>& items) {
    return std::count_if(items.begin(), items.end(), [&](const Item& i) {
      return i.update && formats::decode_signature(i.facts.signature).family == family;
    });
  };
  return count(work.area) > count(work.member) ? UpdatePlace::area : UpdatePlace::member;
}

}  // namespace

const char* place_name(UpdatePlace place) {
  return place == UpdatePlace::area ? "area" : "member";
}

Result<MicrocodePlaces> read_microcode_places(ByteView image, Codec& codec) {
  const Result<image::ImageLayout> layout = image::read_image_layout(image);
  if (!layout) return layout.error();
  MicrocodePlaces p;
  p.layout = *layout;
  p.area = read_area(image, p.layout);
  // Counts all members of the chain, so a CPU micro code member in third place gets index 3 even
  // if it is the first of its kind.
  unsigned index = 0;
  p.chain_end = p.layout.chain_start;
  for (const image::ChainEntry& e :
       image::chain_members(image, p.layout.chain_start, image::walk_bound(p.layout))) {
    ++index;
    p.chain_end = e.next();
    if (e.load_segment() == image::kMicrocodeSegment) {
      p.members.push_back(read_member(image, e, index, codec));
    }
  }
  // The offset is compared with the image size first, so the entry is not looked up beyond the
  // end.
  p.chain_ends_erased =
      p.chain_end < image.size() &&
      image::chain_entry_at(image, static_cast<std::uint32_t>(p.chain_end)).kind ==
          image::ChainStop::erased;
  // Gives 0 when the chain runs up to or past the area end, where the unsigned subtraction would
  // wrap. The room belongs to the chain, so all members get the same value.
  const std::uint64_t room = p.layout.area_end > p.chain_end ? p.layout.area_end - p.chain_end : 0;
  for (MemberPlace& m : p.members) m.room = room;
  return p;
}

Result<MicrocodeChange> plan_microcode_add(ByteView image, const std::vector<NewUpdate>& updates,
                                           const MicrocodeAddOptions& options, Codec& codec) {
  MicrocodeChange change;
  Planner planner(image, codec);
  if (const Status started = planner.start(); !started) return started.error();
  Work& work = planner.work();

  // Updates are applied in order and each sees the result of those before it. If the same update
  // is given twice, the second is noted as already held and left alone.
  for (const NewUpdate& u : updates) {
    const std::string who = platform::format("%s update %u (%s)", u.file.c_str(), u.index,
                                             formats::update_label(u.facts).c_str());
    // The present updates for the same processors, in both places.
    struct Present {
      UpdatePlace place;
      std::size_t at;
    };
    std::vector<Present> present;
    for (const UpdatePlace place : {UpdatePlace::area, UpdatePlace::member}) {
      const std::vector<Item>& items = work.items(place);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].update && formats::updates_overlap(items[i].facts, u.facts)) {
          present.push_back({place, i});
        }
      }
    }
    std::optional<std::string> kept;
    for (const Present& pr : present) {
      const formats::UpdateFacts& f = work.items(pr.place)[pr.at].facts;
      // An equal revision settles the matter at once, even with a downgrade allowed or another
      // place requested: the update is not moved. A newer one does not end the loop, since a later
      // entry may still be equal and its note then replaces this one.
      if (f.revision == u.facts.revision) {
        kept = who + ": " + place_text(pr.place) + " holds this revision already; left alone";
        break;
      }
      if (f.revision > u.facts.revision && !options.downgrade) {
        kept = who + ": " + place_text(pr.place) +
               platform::format(
                   " holds the newer revision 0x%08X; kept (--downgrade takes the "
                   "lower one)",
                   f.revision);
      }
    }
    if (kept) {
      change.notes.push_back(*kept);
      continue;
    }

    // The area is searched first, so when both places hold matching updates and no place was
    // requested, the area is chosen and the copies in the member are removed.
    const UpdatePlace target = options.to         ? *options.to
                               : !present.empty() ? present.front().place
                                                  : default_place(work, u.facts);
    if (auto why = planner.cannot_change(target)) return Error{who + ": " + *why};
    std::optional<std::size_t> insert_at;
    // Remove from the back so that the positions noted stay right.
    for (auto it = present.rbegin(); it != present.rend(); ++it) {
      // Removing a copy from the other place changes that place as well, so it needs the same
      // permission as the target.
      if (it->place != target) {
        if (auto why = planner.cannot_change(it->place)) return Error{who + ": " + *why};
      }
      std::vector<Item>& items = work.items(it->place);
      change.notes.push_back(platform::format("%s replaces revision 0x%08X in %s", who.c_str(),
                                              items[it->at].facts.revision,
                                              place_text(it->place).c_str()));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(it->at));
      work.changed(it->place);
      // Going backwards, the last value stored is the lowest position. With matches at 1 and 3 in
      // the target, 3 is erased, then 1, and the new update goes in at 1, in the place of the
      // first one replaced.
      if (it->place == target) insert_at = it->at;
    }
    std::vector<Item>& items = work.items(target);
    Item item{u.bytes, true, u.facts};
    item.bytes.resize(whole_slots(item.bytes.size()), kErased);
    items.insert(insert_at ? items.begin() + static_cast<std::ptrdiff_t>(*insert_at) : items.end(),
                 std::move(item));
    work.changed(target);
    if (present.empty()) change.notes.push_back(who + " added to " + place_text(target));
  }
  return planner.finish(std::move(change));
}

Result<MicrocodeChange> plan_microcode_remove(ByteView image,
                                              const formats::UpdateSelector& selector,
                                              Codec& codec) {
  MicrocodeChange change;
  Planner planner(image, codec);
  if (const Status started = planner.start(); !started) return started.error();
  Work& work = planner.work();
  for (const UpdatePlace place : {UpdatePlace::area, UpdatePlace::member}) {
    std::vector<Item>& items = work.items(place);
    // After an erase the next item slides into position i, so the index advances just when an item
    // is kept.
    for (std::size_t i = 0; i < items.size();) {
      if (!items[i].update || !formats::update_matches(items[i].facts, selector)) {
        ++i;
        continue;
      }
      // Asked after a match was found, so a place that cannot be changed does not block a removal
      // that concerns the other place.
      if (auto why = planner.cannot_change(place)) return Error{*why};
      change.notes.push_back("removed " + formats::update_label(items[i].facts) + " from " +
                             place_text(place));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      work.changed(place);
    }
  }
  // Each removal leaves a note, so no notes means no match. This is reported as an error and not
  // as an empty change.
  if (change.notes.empty()) {
    return Error{"no update in the image matches " + formats::selector_text(selector)};
  }
  return planner.finish(std::move(change));
}

}  // namespace tolvan::components
