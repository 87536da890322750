#include "inspect/report_json.h"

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

json layout_json(const ImageReport& r) {
  const image::ImageLayout& l = r.layout;
  return {{"layout", layout_name(l)},
          {"large_image", l.large_image},
          {"bbss_offset", l.bbss.offset()},
          {"first_member_offset", l.first_member},
          {"chain_start", l.chain_start},
          {"area_end", l.area_end},
          {"checksum_page", l.checksum_page},
          {"imd_check", l.imd_check},
          {"imd_area", l.imd_area},
          {"microcode_area", l.microcode_area},
          {"logo_flags", l.logo_flags},
          {"system_bios_offset", l.system_bios},
          {"system_bios_space", l.system_bios_space}};
}

json slot_json(const MicrocodeSlotFacts& s) {
  json j = {{"source", s.member_index < 0 ? "area" : "member"},
            {"offset", s.offset},
            {"update_record", s.update_record},
            {"bridge_record", s.bridge_record}};
  if (s.member_index >= 0) j["member"] = s.member_index;
  if (s.update_record) {
    j["update"] = {{"update_id", s.update_id}, {"cpuid", s.cpuid}, {"package", s.package}};
  }
  if (s.bridge_record) {
    j["bridge"] = {{"north_bridge", s.north_bridge},
                   {"south_bridge", s.south_bridge},
                   {"update_id", s.bridge_update_id},
                   {"cpuid", s.bridge_cpuid}};
  }
  return j;
}

json btvga_json(const BtvgaFacts& b) {
  json j = {{"marker_found", b.marker_found}, {"rom_present", b.rom_present}};
  if (b.marker_found) {
    j["marker_offset"] = b.marker_offset;
    j["area_offset"] = b.area_offset;
    j["room"] = b.room;
  }
  if (b.rom_present) {
    j["rom_length"] = b.rom_length;
    j["rom_fits"] = b.rom_fits;
    j["rom_sum"] = b.rom_sum;
  }
  return j;
}

json checksums_json(const ChecksumFacts& c) {
  return {{"holds", c.holds()},
          {"area_sum",
           {{"offset", c.area_sum_offset},
            {"stored", c.area_sum_stored},
            {"computed", c.area_sum_computed},
            {"companion", c.companion},
            {"holds", c.area_sum_holds},
            {"checked", c.area_sum_checked}}},
          {"image_sum_offset", c.image_sum_offset},
          {"word_sum", c.word_sum},
          {"word_sum_holds", c.word_sum_holds},
          {"byte_sum", c.byte_sum},
          {"imd_check", c.imd_check},
          {"imd_signature", c.imd_signature},
          {"imd_area_holds", c.imd_area_holds}};
}

}  // namespace

json member_json(const MemberFacts& m) {
  json j = {{"index", m.index},
            {"offset", m.offset},
            {"span", m.span},
            {"method", m.method},
            {"compressed_size", m.compressed_size},
            {"original_size", m.original_size},
            {"load_segment", m.load_segment},
            {"load_offset", m.load_offset},
            {"load_address", platform::format("%04X:%04X", m.load_segment, m.load_offset)},
            {"type_code", m.type_code},
            {"option", m.option},
            {"item", m.item_name},
            {"stored_name", m.stored_name_text},
            {"header_sum",
             {{"stored", m.header_sum_stored},
              {"computed", m.header_sum_computed},
              {"ok", m.header_sum_ok},
              {"with_zero_load_offset", m.header_sum_with_zero_offset}}},
            {"crc",
             {{"stored", m.crc_stored},
              {"usable", m.crc_usable},
              {"computed", m.crc_computed ? json(*m.crc_computed) : json(nullptr)},
              {"matches", m.crc_matches()}}},
            {"decode", decode_status_name(m.decode)},
            {"decoded_size", m.decoded_size}};
  if (!m.stored_name_hex.empty()) j["stored_name_hex"] = m.stored_name_hex;
  if (!m.decode_message.empty()) j["decode_message"] = m.decode_message;
  if (m.rom) j["rom"] = rom_facts_json(*m.rom);
  return j;
}

json list_json(const ImageReport& r, const std::string& image_name) {
  json image = {{"path", image_name}, {"size", r.image_size}};
  json doc = {{"schema", kListSchema}};
  if (r.layout_error) {
    doc["image"] = image;
    doc["layout_error"] = *r.layout_error;
    return doc;
  }
  image.update(layout_json(r));
  doc["image"] = image;
  doc["system_bios"] = r.system_bios ? member_json(*r.system_bios) : json(nullptr);
  json members = json::array();
  for (const MemberFacts& m : r.members) members.push_back(member_json(m));
  doc["members"] = members;
  doc["chain_end"] = {{"offset", r.chain_end_offset}, {"reason", chain_end_name(r.chain_end)}};
  doc["space"] = {{"system_bios_space", r.space.system_bios_space},
                  {"total", r.space.space},
                  {"used", r.space.used},
                  {"remain", static_cast<std::int32_t>(r.space.remain)}};
  // The erased flash after the chain, and how much of it lies before a checksum field that
  // cuts it (all of it when none does).
  const FreeSpaceFacts& free = r.free_space;
  doc["space"]["free"] =
      free.known ? json{{"from", free.from},
                        {"to", free.to},
                        {"bytes", free.size()},
                        {"before_checksums", free.before_cut()},
                        {"cut_by", free.cut_by.empty() ? json(nullptr) : json(free.cut_by)}}
                 : json(nullptr);
  json slots = json::array();
  for (const MicrocodeSlotFacts& s : r.microcode) slots.push_back(slot_json(s));
  doc["microcode"] = slots;
  doc["btvga"] = btvga_json(r.btvga);
  doc["checksums"] = checksums_json(r.checksums);
  return doc;
}

json fault_json(const Fault& f) {
  json j = {{"kind", fault_kind_name(f.kind)},
            {"offset", f.offset},
            {"message", safe_text(f.what)},
            {"line", safe_text(f.line())}};
  j["member"] = f.member ? json(*f.member) : json(nullptr);
  if (!f.type.empty()) j["type"] = f.type;
  return j;
}

json warning_json(const Warning& w) {
  return {{"kind", warning_kind_name(w.kind)},
          {"offset", w.offset},
          {"message", safe_text(w.what)},
          {"line", safe_text(w.line())}};
}

json check_json(const std::vector<Fault>& faults, const std::string& image_name,
                const std::vector<Warning>& warnings) {
  json list = json::array();
  for (const Fault& f : faults) list.push_back(fault_json(f));
  json warned = json::array();
  for (const Warning& w : warnings) warned.push_back(warning_json(w));
  return {{"schema", kCheckSchema},
          {"image", image_name},
          {"sound", faults.empty()},
          {"faults", list},
          {"warnings", warned}};
}

std::string dump_json(const json& doc) {
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tolvan::inspect
