/*
 * Builds the JSON documents for the listing and for the check out of fact structures filled in
 * elsewhere, and turns them into text. list_json gathers the parts made by the small builders of
 * the unnamed namespace and by member_json, while check_json does the same with fault_json and
 * warning_json. Fields appear in the order in which the code assigns them, so moving an assignment
 * changes the output. Nested objects are finished first and then moved into their parent. The dump
 * functions come last, since text that is not UTF-8 is dealt with there.
 */
#include "inspect/report_json.h"

#include <utility>

#include "common/notation.h"
#include "inspect/rom_json.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

using json = Json;

// Only printable ASCII goes into a JSON text; the image's bytes themselves go as hex.
std::string safe_text(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b >= 0x20 && b < 0x7F ? c : '?');
  }
  return out;
}

// A number people read in hexadecimal goes out twice: as the integer, and as "KEY_hex",
// "0x" and upper-case digits, at least `digits` of them.
void put_hex(json& j, const std::string& key, std::uint64_t value, int digits) {
  // For example, "offset" with 0x2C3F6 and 5 digits gives "offset": 181238 and "offset_hex":
  // "0x2C3F6". One call therefore adds two keys, which matters when counting room for an object.
  j[key] = value;
  j[key + "_hex"] = hex_text(value, digits);
}

// Reads the layout without checking that there is one, so list_json calls it only after its test
// of layout_error. The result is not nested: its keys are merged into the "image" object beside
// "path" and "size".
json layout_json(const ImageReport& r) {
  const image::ImageLayout& l = r.layout;
  json j = {{"layout", layout_name(l)}, {"large_image", l.large_image}};
  put_hex(j, "bbss_offset", l.bbss.offset(), 5);
  put_hex(j, "first_member_offset", l.first_member, 5);
  put_hex(j, "chain_start", l.chain_start, 5);
  put_hex(j, "area_end", l.area_end, 5);
  put_hex(j, "checksum_page", l.checksum_page, 5);
  j["imd_check"] = l.imd_check;
  put_hex(j, "imd_area", l.imd_area, 5);
  put_hex(j, "microcode_area", l.microcode_area, 5);
  put_hex(j, "logo_flags", l.logo_flags, 2);
  put_hex(j, "system_bios_offset", l.system_bios, 5);
  j["system_bios_space"] = l.system_bios_space;
  return j;
}

json slot_json(const MicrocodeSlotFacts& s) {
  // The doubled braces make an object with one key; a single pair would make an array of two
  // strings. A negative member_index stands for the area, and "member" is then left out.
  json j = {{"source", s.member_index < 0 ? "area" : "member"}};
  put_hex(j, "offset", s.offset, 5);
  j["update_record"] = s.update_record;
  j["bridge_record"] = s.bridge_record;
  if (s.member_index >= 0) j["member"] = s.member_index;
  // The two records are tested independently, so a slot can show both, one or neither. The flags
  // are always written; the nested object exists only when its flag is true.
  if (s.update_record) {
    json update = json::object();
    put_hex(update, "update_id", s.update_id, 2);
    put_hex(update, "cpuid", s.cpuid, 4);
    update["package"] = s.package;
    j["update"] = std::move(update);
  }
  if (s.bridge_record) {
    json bridge = json::object();
    put_hex(bridge, "north_bridge", s.north_bridge, 8);
    put_hex(bridge, "south_bridge", s.south_bridge, 8);
    put_hex(bridge, "update_id", s.bridge_update_id, 4);
    put_hex(bridge, "cpuid", s.bridge_cpuid, 4);
    j["bridge"] = std::move(bridge);
  }
  return j;
}

// Figures that do not apply are left out, not written as null, so a reader has to look at
// "marker_found" and "rom_present" before it asks for the other keys.
json btvga_json(const BtvgaFacts& b) {
  json j = {{"marker_found", b.marker_found}, {"rom_present", b.rom_present}};
  if (b.marker_found) {
    put_hex(j, "marker_offset", b.marker_offset, 5);
    put_hex(j, "area_offset", b.area_offset, 5);
    j["room"] = b.room;
  }
  if (b.rom_present) {
    j["rom_length"] = b.rom_length;
    j["rom_fits"] = b.rom_fits;
    put_hex(j, "rom_sum", b.rom_sum, 2);
  }
  return j;
}

json checksums_json(const ChecksumFacts& c) {
  json area = json::object();
  put_hex(area, "offset", c.area_sum_offset, 5);
  put_hex(area, "stored", c.area_sum_stored, 2);
  put_hex(area, "computed", c.area_sum_computed, 2);
  put_hex(area, "companion", c.companion, 2);
  area["holds"] = c.area_sum_holds;
  area["checked"] = c.area_sum_checked;
  json j = object_with_room(10);
  j["holds"] = c.holds();
  j["area_sum"] = std::move(area);
  put_hex(j, "image_sum_offset", c.image_sum_offset, 5);
  put_hex(j, "word_sum", c.word_sum, 4);
  j["word_sum_holds"] = c.word_sum_holds;
  put_hex(j, "byte_sum", c.byte_sum, 2);
  j["imd_check"] = c.imd_check;
  j["imd_signature"] = c.imd_signature;
  j["imd_area_holds"] = c.imd_area_holds;
  return j;
}

}  // namespace

json object_with_room(std::size_t keys) {
  json j = json::object();
  // The ordered JSON type keeps an object as a vector of key and value pairs, which is what makes
  // reserve available. It adds no keys, and going past the reserved number still works, at the
  // cost of copying.
  j.get_ref<json::object_t&>().reserve(keys);
  return j;
}

json member_json(const MemberFacts& m) {
  json j = object_with_room(32);
  j["index"] = m.index;
  put_hex(j, "offset", m.offset, 5);
  j["span"] = m.span;
  j["method"] = m.method;
  j["compressed_size"] = m.compressed_size;
  j["original_size"] = m.original_size;
  j["load_segment"] = m.load_segment;
  j["load_offset"] = m.load_offset;
  j["load_address"] = load_address_text(m.load_segment, m.load_offset);
  j["type_code"] = m.type_code;
  j["option"] = m.option;
  j["item"] = m.item_name;
  j["stored_name"] = m.stored_name_text;
  json header_sum = json::object();
  put_hex(header_sum, "stored", m.header_sum_stored, 2);
  put_hex(header_sum, "computed", m.header_sum_computed, 2);
  header_sum["ok"] = m.header_sum_ok;
  header_sum["with_zero_load_offset"] = m.header_sum_with_zero_offset;
  j["header_sum"] = std::move(header_sum);
  json crc = json::object();
  put_hex(crc, "stored", m.crc_stored, 4);
  crc["usable"] = m.crc_usable;
  // Both keys are written in either case, so the "crc" object keeps the same shape when no CRC
  // could be computed.
  if (m.crc_computed) {
    put_hex(crc, "computed", *m.crc_computed, 4);
  } else {
    crc["computed"] = nullptr;
    crc["computed_hex"] = nullptr;
  }
  crc["matches"] = m.crc_matches();
  j["crc"] = std::move(crc);
  j["decode"] = decode_status_name(m.decode);
  j["decoded_size"] = m.decoded_size;
  // These last three keys are optional: they are missing when there is nothing to tell, unlike the
  // null used for an absent CRC.
  if (!m.stored_name_hex.empty()) j["stored_name_hex"] = m.stored_name_hex;
  if (!m.decode_message.empty()) j["decode_message"] = m.decode_message;
  if (m.rom) j["rom"] = rom_facts_json(*m.rom);
  return j;
}

json list_json(const ImageReport& r, const std::string& image_name) {
  json image = {{"path", image_name}, {"size", r.image_size}};
  json doc = object_with_room(10);
  doc["schema"] = kListSchema;
  // Without a layout the other facts are not read. The document then ends after "schema", "image"
  // with path and size only, and "layout_error".
  if (r.layout_error) {
    doc["image"] = std::move(image);
    doc["layout_error"] = *r.layout_error;
    return doc;
  }
  image.update(layout_json(r));
  doc["image"] = std::move(image);
  doc["system_bios"] = r.system_bios ? member_json(*r.system_bios) : json(nullptr);
  json members = json::array();
  for (const MemberFacts& m : r.members) members.push_back(member_json(m));
  doc["members"] = std::move(members);
  json chain_end = json::object();
  put_hex(chain_end, "offset", r.chain_end_offset, 5);
  chain_end["reason"] = chain_end_name(r.chain_end);
  doc["chain_end"] = std::move(chain_end);
  // The cast brings back the sign of a remainder that went below zero: 0xFFFFFFF0 is written as
  // -16, not as 4294967280.
  doc["space"] = {{"system_bios_space", r.space.system_bios_space},
                  {"total", r.space.space},
                  {"used", r.space.used},
                  {"remain", static_cast<std::int32_t>(r.space.remain)}};
  // The erased flash after the chain, and how much of it lies before a checksum field that
  // cuts it (all of it when none does).
  const FreeSpaceFacts& free = r.free_space;
  // Stays null when the free space is not known, so "free" is present whenever the layout could be
  // read.
  json free_json = nullptr;
  if (free.known) {
    free_json = json::object();
    put_hex(free_json, "from", free.from, 5);
    put_hex(free_json, "to", free.to, 5);
    free_json["bytes"] = free.size();
    free_json["before_checksums"] = free.before_cut();
    free_json["cut_by"] = free.cut_by.empty() ? json(nullptr) : json(free.cut_by);
  }
  // Has to follow the assignment of doc["space"] above, which replaces the whole object and would
  // drop "free" if it came later.
  doc["space"]["free"] = std::move(free_json);
  json slots = json::array();
  for (const MicrocodeSlotFacts& s : r.microcode) slots.push_back(slot_json(s));
  doc["microcode"] = std::move(slots);
  doc["btvga"] = btvga_json(r.btvga);
  doc["checksums"] = checksums_json(r.checksums);
  return doc;
}

// A fault that belongs to no member has "member" as null, whereas an empty type leaves "type" out
// altogether.
json fault_json(const Fault& f) {
  json j = {{"kind", fault_kind_name(f.kind)}};
  put_hex(j, "offset", f.offset, 5);
  j["message"] = safe_text(f.what);
  j["line"] = safe_text(f.line());
  j["member"] = f.member ? json(*f.member) : json(nullptr);
  if (!f.type.empty()) j["type"] = f.type;
  return j;
}

json warning_json(const Warning& w) {
  json j = {{"kind", warning_kind_name(w.kind)}};
  put_hex(j, "offset", w.offset, 5);
  j["message"] = safe_text(w.what);
  j["line"] = safe_text(w.line());
  return j;
}

json check_json(const std::vector<Fault>& faults, const std::string& image_name,
                const std::vector<Warning>& warnings) {
  // Starting from an array, not from a default value, makes an empty result come out as [] instead
  // of null. "sound" depends on the faults alone, so an image with warnings can still be sound.
  json list = json::array();
  for (const Fault& f : faults) list.push_back(fault_json(f));
  json warned = json::array();
  for (const Warning& w : warnings) warned.push_back(warning_json(w));
  return {{"schema", kCheckSchema},
          {"image", image_name},
          {"sound", faults.empty()},
          {"faults", std::move(list)},
          {"warnings", std::move(warned)}};
}

std::string dump_json(const json& doc) {
  // The replace handler puts U+FFFD where a string is not valid UTF-8; with the default handler
  // dump would throw, for instance on such a path in image_name.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string dump_json_line(const json& doc) {
  // An indent of -1 selects the compact form. Line ends inside strings are escaped, so the one
  // added here is the only one in the result.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tolvan::inspect
