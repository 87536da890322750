/*
 * Gathers the CPU updates and bridge records held in an image's micro-code area and in its micro
 * code members, then renders them as JSON or as a text table. microcode_report does the reading
 * once and fills a MicrocodeReport; both renderings take their facts from that alone. An
 * unreadable layout leaves just an error in it, and each rendering checks for that error before it
 * uses the other fields. Offsets of records count from the start of the file for the area, but
 * from the start of the decoded data for a member.
 */
#include "inspect/microcode_report.h"

#include "image/microcode_slot.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

using components::UpdatePlace;

std::string hex32(std::uint32_t v) {
  return platform::format("0x%08X", v);
}

// Splits the entries by whether they hold an update. `base` turns an entry's offset into the
// reported one: the area passes its file offset, a member passes 0. `member` means nothing when
// the place is the area.
void add_entries(const std::vector<components::PlaceEntry>& entries, UpdatePlace place,
                 unsigned member, std::uint32_t base, MicrocodeReport& r) {
  for (const components::PlaceEntry& e : entries) {
    if (e.update) {
      // The length is rounded up to whole slots: an update one byte longer than a slot counts as
      // 2.
      r.updates.push_back(
          {place, member, base + e.offset,
           (e.length + components::kUpdateSlotSize - 1) / components::kUpdateSlotSize, e.facts,
           e.fault});
    } else {
      r.other_slots.push_back({place, member, base + e.offset, e.length});
    }
  }
}

// The slots "/D" walks: from the start, while a whole slot remains (and, in the area, while
// the slot does not start with 0xFF).
void add_bridge_records(ByteView data, UpdatePlace place, unsigned member, std::uint32_t base,
                        MicrocodeReport& r) {
  const std::size_t size = image::kMicrocodeSlotSize;
  // `at` grows by one slot only after a whole slot was found to remain, so it cannot pass
  // data.size() and the unsigned subtraction cannot wrap. Data of two and a half slots gives two
  // steps; empty data gives none.
  for (std::size_t at = 0; data.size() - at >= size; at += size) {
    const ByteView slot = data.subspan(at, size);
    // Only the area ends at such a slot; in a member the walk goes on to the later slots.
    if (place == UpdatePlace::area && slot[0] == 0xFF) break;
    if (!image::is_bridge_record(slot)) continue;
    // Filled by position: the two bridge words are read alike, so swapping them here would compile
    // and exchange north and south unnoticed.
    r.bridge_records.push_back({place, member, base + static_cast<std::uint32_t>(at),
                                get_u32(slot, 0x10), get_u32(slot, 0x14), get_u16(slot, 0x04),
                                get_u16(slot, 0x18)});
  }
}

// The member is null for the area, so a reader does not take the unused 0 for a member's index.
Json place_json(UpdatePlace place, unsigned member) {
  return {{"place", components::place_name(place)},
          {"member", place == UpdatePlace::member ? Json(member) : Json(nullptr)}};
}

Json signature_json(std::uint32_t signature) {
  const formats::DecodedSignature d = formats::decode_signature(signature);
  return {{"signature", signature}, {"signature_hex", hex32(signature)},
          {"family", d.family},     {"model", d.model},
          {"stepping", d.stepping}, {"processor_type", d.type}};
}

Json update_json(const UpdateEntryFacts& u) {
  const formats::UpdateFacts& f = u.facts;
  Json j = place_json(u.place, u.member);
  j["offset"] = u.offset;
  j["slots"] = u.slots;
  j.update(signature_json(f.signature));
  j["flags"] = f.flags;
  j["flags_hex"] = platform::format("0x%02X", f.flags);
  j["platform_ids"] = formats::platform_ids(f.flags);
  j["revision"] = f.revision;
  j["revision_hex"] = hex32(f.revision);
  // A date word that does not read as a date gives null here, and its raw value stays readable in
  // date_hex.
  const auto date = formats::update_date_text(f.date);
  j["date"] = date ? Json(*date) : Json(nullptr);
  j["date_hex"] = hex32(f.date);
  j["data_size"] = f.data_size;
  j["total_size"] = f.total_size;
  j["checksum"] = f.checksum;
  j["sum_ok"] = f.sum_ok;
  j["valid"] = !u.fault.has_value();
  j["problem"] = u.fault ? Json(*u.fault) : Json(nullptr);
  Json extended = Json::array();
  for (const formats::ExtendedSignature& e : f.extended) {
    Json x = signature_json(e.signature);
    x["flags"] = e.flags;
    x["flags_hex"] = platform::format("0x%02X", e.flags);
    x["platform_ids"] = formats::platform_ids(e.flags);
    x["checksum"] = e.checksum;
    x["checksum_ok"] = e.checksum_ok;
    extended.push_back(std::move(x));
  }
  j["extended"] = std::move(extended);
  return j;
}

// The plus sign marks an offset into a member's decoded data: "member 3 +0x800" is not a file
// position, while "area 0x800" is.
std::string place_at(UpdatePlace place, unsigned member, std::uint32_t offset) {
  if (place == UpdatePlace::area) return platform::format("area 0x%X", offset);
  return platform::format("member %u +0x%X", member, offset);
}

}  // namespace

std::string signature_text(std::uint32_t signature) {
  const formats::DecodedSignature d = formats::decode_signature(signature);
  return platform::format("0x%08X (family %u, model 0x%02X, stepping %u)", signature, d.family,
                          d.model, d.stepping);
}

// IDs are joined by commas without spaces, as in "1,4", so they stay one column in the table;
// having none gives "-" rather than a blank.
std::string platform_ids_text(std::uint32_t flags) {
  std::string out;
  for (unsigned id : formats::platform_ids(flags)) {
    if (!out.empty()) out.push_back(',');
    out += std::to_string(id);
  }
  return out.empty() ? "-" : out;
}

MicrocodeReport microcode_report(ByteView image) {
  MicrocodeReport r;
  components::Codec codec;
  auto read = components::read_microcode_places(image, codec);
  if (!read) {
    r.layout_error = read.message();
    return r;
  }
  components::MicrocodePlaces& p = *read;
  add_entries(p.area.entries, UpdatePlace::area, 0, p.area.offset, r);
  add_bridge_records(p.area.data, UpdatePlace::area, 0, p.area.offset, r);
  for (const components::MemberPlace& m : p.members) {
    r.members.push_back({m.index, m.offset, m.span, m.stored_name,
                         static_cast<std::uint32_t>(m.data.size()), m.used, m.room, m.problem});
    add_entries(m.entries, UpdatePlace::member, m.index, 0, r);
    add_bridge_records(m.data, UpdatePlace::member, m.index, 0, r);
  }
  // Moved last, since the calls above still read the area's entries and data. Both are then
  // cleared: the report keeps the area's figures, and what it needs of the records is already in
  // its own lists.
  r.area = std::move(p.area);
  r.area.data.clear();
  r.area.entries.clear();
  return r;
}

Json microcode_json(const MicrocodeReport& r, const std::string& image_name) {
  Json doc = {{"schema", kMicrocodeSchema}, {"image", image_name}};
  // A document with an error holds the schema, the image and that error, and none of the keys
  // below.
  if (r.layout_error) {
    doc["error"] = "the layout cannot be read: " + *r.layout_error;
    return doc;
  }
  const components::AreaPlace& a = r.area;
  doc["area"] = {
      {"offset", a.offset},
      {"used", a.used},
      {"free", a.free},
      {"writable", a.writable},
      {"writable_stopped_by", a.stopped_by.empty() ? Json(nullptr) : Json(a.stopped_by)}};
  Json members = Json::array();
  for (const MicrocodeReport::Member& m : r.members) {
    members.push_back({{"index", m.index},
                       {"offset", m.offset},
                       {"span", m.span},
                       {"stored_name", m.stored_name},
                       {"decoded_size", m.decoded_size},
                       {"used", m.used},
                       {"room", m.room},
                       {"problem", m.problem ? Json(*m.problem) : Json(nullptr)}});
  }
  doc["members"] = std::move(members);
  // The lists are written even when empty, so a reader finds the same keys for every image whose
  // layout can be read.
  Json updates = Json::array();
  for (const UpdateEntryFacts& u : r.updates) updates.push_back(update_json(u));
  doc["updates"] = std::move(updates);
  Json others = Json::array();
  for (const OtherSlotFacts& o : r.other_slots) {
    Json j = place_json(o.place, o.member);
    j["offset"] = o.offset;
    j["length"] = o.length;
    others.push_back(std::move(j));
  }
  doc["other_slots"] = std::move(others);
  Json bridges = Json::array();
  for (const BridgeRecordFacts& b : r.bridge_records) {
    Json j = place_json(b.place, b.member);
    j["offset"] = b.offset;
    j["north_bridge"] = b.north_bridge;
    j["north_bridge_hex"] = hex32(b.north_bridge);
    j["south_bridge"] = b.south_bridge;
    j["south_bridge_hex"] = hex32(b.south_bridge);
    j["update_id"] = b.update_id;
    j["cpuid"] = b.cpuid;
    j["cpuid_hex"] = platform::format("0x%04X", b.cpuid);
    bridges.push_back(std::move(j));
  }
  doc["bridge_records"] = std::move(bridges);
  return doc;
}

std::string microcode_text(const MicrocodeReport& r, const std::string& image_name) {
  std::string out = "Image " + image_name + "\n";
  if (r.layout_error) return out + "Layout: cannot be read: " + *r.layout_error + "\n";
  const components::AreaPlace& a = r.area;
  out +=
      platform::format("Micro-code area at 0x%X: %u bytes used, %u free", a.offset, a.used, a.free);
  if (!a.stopped_by.empty()) {
    // `writable` is a length, printed as an end: an area at 0x30000 with 0x1000 writable bytes
    // gives 0x31000. The sum is taken in 64 bits so that it cannot wrap.
    out += platform::format(" (writable up to 0x%llX, where %s lies)",
                            static_cast<unsigned long long>(std::uint64_t{a.offset} + a.writable),
                            a.stopped_by.c_str());
  }
  out += "\n";
  if (r.members.empty()) out += "CPU micro code member: none\n";
  for (const MicrocodeReport::Member& m : r.members) {
    out += platform::format(
        "CPU micro code member %u at 0x%X (%s): %u bytes decoded, %llu compressed bytes free "
        "after the chain\n",
        m.index, m.offset, m.stored_name.c_str(), m.decoded_size,
        static_cast<unsigned long long>(m.room));
    if (m.problem) out += "  cannot be read: " + *m.problem + "\n";
  }
  // The count includes updates with a problem; they get a row like the others, with the reason
  // below it.
  out += platform::format("\n%zu updates\n", r.updates.size());
  if (!r.updates.empty()) {
    // The spacing follows the field widths of the row format below, so the two have to change
    // together.
    out +=
        "place              slots  signature   family model stepping  platforms  revision    "
        "date        data    total   sum\n";
  }
  for (const UpdateEntryFacts& u : r.updates) {
    const formats::UpdateFacts& f = u.facts;
    const formats::DecodedSignature d = formats::decode_signature(f.signature);
    const auto date = formats::update_date_text(f.date);
    // The c_str() pointers into temporaries hold during the call, because temporaries live until
    // the whole statement ends. An unreadable date shows as its raw hex word, whose 10 characters
    // fill the date column.
    out +=
        platform::format("%-18s %-6u 0x%08X  %-6u 0x%02X  %-9u %-10s 0x%08X  %-10s  %-7u %-7u %s\n",
                         place_at(u.place, u.member, u.offset).c_str(), u.slots, f.signature,
                         d.family, d.model, d.stepping, platform_ids_text(f.flags).c_str(),
                         f.revision, date ? date->c_str() : hex32(f.date).c_str(), f.data_size,
                         f.total_size, f.sum_ok ? "ok" : "WRONG");
    for (const formats::ExtendedSignature& e : f.extended) {
      out += platform::format("  extended: %s, platforms %s, checksum %s\n",
                              signature_text(e.signature).c_str(),
                              platform_ids_text(e.flags).c_str(), e.checksum_ok ? "ok" : "WRONG");
    }
    if (u.fault) out += "  problem: " + *u.fault + "\n";
  }
  for (const OtherSlotFacts& o : r.other_slots) {
    out += platform::format("%s: %u bytes holding a record but no update\n",
                            place_at(o.place, o.member, o.offset).c_str(), o.length);
  }
  // Without bridge records the heading is left out as well, unlike the micro code member, whose
  // absence gets a line of its own.
  if (!r.bridge_records.empty()) out += "\nBridge records\n";
  for (const BridgeRecordFacts& b : r.bridge_records) {
    out += platform::format(
        "%s: north bridge 0x%08X, south bridge 0x%08X, update ID 0x%04X, CPUID 0x%04X\n",
        place_at(b.place, b.member, b.offset).c_str(), b.north_bridge, b.south_bridge, b.update_id,
        b.cpuid);
  }
  return out;
}

}  // namespace tolvan::inspect
