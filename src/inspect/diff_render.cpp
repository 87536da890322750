/*
 * Turns a finished ImageDiff into terminal text or a JSON document, without changing it or
 * comparing anything itself. The text sorts members into two groups, those whose content changed
 * and those whose content is the same, and closes with a one-line verdict. The JSON keeps the
 * members in the order of the diff and names the change on each one. Both leave out unchanged
 * members unless `all` is set, but still count them; long lists of byte ranges are cut short in
 * the text alone.
 */
#include "inspect/diff_render.h"

#include <array>
#include <utility>

#include "platform/format.h"

namespace tolvan::inspect {
namespace {

constexpr std::size_t kRangesShown = 32;

// The order of the member lines in the text. The JSON counts walk it too, so a change left out
// here would vanish from both.
constexpr std::array<MemberChange, 6> kOrder = {MemberChange::changed,    MemberChange::added,
                                                MemberChange::removed,    MemberChange::moved,
                                                MemberChange::re_encoded, MemberChange::unchanged};

// Shows the side in B when there is one, so a moved member appears at its new offset; a removed
// member falls back to A. At least one side must be set.
std::string member_line(const MemberDiff& m) {
  const MemberSide& s = m.b ? *m.b : *m.a;
  std::string out = platform::format(
      "  %-10s %-10s %s \"%s\" at 0x%X", member_change_name(m.change), m.kind.c_str(),
      s.facts.item_name.c_str(), s.facts.stored_name_text.c_str(), s.facts.offset);
  if (m.change == MemberChange::re_encoded) out += ": same content, re-encoded";
  // A re-encoded member already has its colon from the line above, so its details go on with a
  // semicolon.
  const char* first = m.change == MemberChange::re_encoded ? "; " : ": ";
  for (std::size_t i = 0; i < m.what.size(); ++i) out += (i == 0 ? first : "; ") + m.what[i];
  return out + "\n";
}

// An empty list writes nothing, not even the title.
void facts_section(std::string& out, const char* title, const std::vector<FactDiff>& facts) {
  if (facts.empty()) return;
  out += std::string(title) + ":\n";
  for (const FactDiff& f : facts) out += "  " + f.field + ": " + f.a + " -> " + f.b + "\n";
}

// Gives text such as "2 changed, 1 added". Zero counts are left out, so the result can be empty,
// and the callers then drop the parentheses.
std::string counts_text(const ImageDiff& d, std::initializer_list<MemberChange> changes) {
  std::string out;
  for (MemberChange c : changes) {
    if (const std::size_t n = d.count(c); n != 0) {
      out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + member_change_name(c);
    }
  }
  return out;
}

Json side_json(const MemberSide& s) {
  const MemberFacts& m = s.facts;
  Json j = {{"index", m.index},
            {"offset", m.offset},
            {"offset_hex", platform::format("0x%X", m.offset)},
            {"item", m.item_name},
            {"stored_name", m.stored_name_text},
            {"method", m.method},
            {"original_size", m.original_size},
            {"load", platform::format("%04X:%04X", m.load_segment, m.load_offset)},
            {"decoded", s.decoded}};
  // The sums exist only for decoded data. Leaving the keys out keeps a reader from taking a
  // default value for a real sum.
  if (s.decoded) {
    j["crc"] = s.crc;
    j["crc_hex"] = platform::format("0x%04X", s.crc);
    j["sha256"] = s.sha256;
  }
  if (s.rom_identity) j["rom_identity"] = *s.rom_identity;
  if (s.logo) j["logo"] = *s.logo;
  return j;
}

Json facts_json(const std::vector<FactDiff>& facts) {
  Json out = Json::array();
  for (const FactDiff& f : facts) out.push_back({{"field", f.field}, {"a", f.a}, {"b", f.b}});
  return out;
}

}  // namespace

std::string diff_text(const ImageDiff& d, const std::string& a_name, const std::string& b_name,
                      bool all) {
  std::string out = "A: " + a_name + "\nB: " + b_name + "\n";
  std::string changes;
  std::string same;
  for (MemberChange c : kOrder) {
    if (c == MemberChange::unchanged && !all) continue;
    // These three are the member changes that same_content() counts as a difference, so the
    // grouping agrees with the verdict at the end.
    const bool change =
        c == MemberChange::changed || c == MemberChange::added || c == MemberChange::removed;
    for (const MemberDiff& m : d.members) {
      if (m.change == c) (change ? changes : same) += member_line(m);
    }
  }
  const std::size_t unchanged = d.count(MemberChange::unchanged);
  // With `all` each unchanged member has its own line, so the summary would only repeat them.
  if (!all && unchanged != 0) {
    same += platform::format("  %zu member%s unchanged (--all lists them)\n", unchanged,
                             unchanged == 1 ? "" : "s");
  }
  if (!changes.empty()) out += "Members that changed:\n" + changes;
  if (!same.empty()) out += "Members with the same content:\n" + same;
  facts_section(out, "Layout", d.layout);
  facts_section(out, "Boot-block VGA", d.btvga);
  facts_section(out, "Micro code", d.microcode);
  facts_section(out, "Space", d.space);
  if (!d.outside.empty()) {
    out += platform::format("Bytes outside the members that differ: %llu in %zu range%s\n",
                            static_cast<unsigned long long>(d.outside_bytes), d.outside.size(),
                            d.outside.size() == 1 ? "" : "s");
    // Only the listing is capped; the byte and range totals above cover every range.
    for (std::size_t i = 0; i < d.outside.size() && i < kRangesShown; ++i) {
      const ByteRange& r = d.outside[i];
      // `to` is exclusive but printed as the last byte: from 0x10 to 0x12 reads "0x10..0x11 (2
      // bytes)".
      out += platform::format("  0x%llX..0x%llX (%llu bytes)\n",
                              static_cast<unsigned long long>(r.from),
                              static_cast<unsigned long long>(r.to - 1),
                              static_cast<unsigned long long>(r.to - r.from));
    }
    if (d.outside.size() > kRangesShown) {
      out += platform::format("  ... and %zu more ranges (--json lists them all)\n",
                              d.outside.size() - kRangesShown);
    }
  }
  if (!d.notes.empty()) {
    out += "Notes:\n";
    for (const std::string& n : d.notes) out += "  " + n + "\n";
  }
  if (d.same_content()) {
    const std::string how = counts_text(d, {MemberChange::moved, MemberChange::re_encoded});
    out += "The images hold the same content" + (how.empty() ? "" : " (" + how + ")") + ".\n";
  } else {
    // Empty when only facts or bytes outside the members differ; the verdict is then just "The
    // images differ."
    const std::string how =
        counts_text(d, {MemberChange::changed, MemberChange::added, MemberChange::removed});
    out += "The images differ" + (how.empty() ? "" : " (" + how + ")") + ".\n";
  }
  return out;
}

Json diff_json(const ImageDiff& d, const std::string& a_name, const std::string& b_name, bool all) {
  // Twelve is the number of top-level keys set below; keep the two in step.
  Json doc = object_with_room(12);
  doc["schema"] = kDiffSchema;
  doc["a"] = {{"path", a_name}};
  doc["b"] = {{"path", b_name}};
  doc["same_content"] = d.same_content();
  Json counts = Json::object();
  // Every kind gets a key, even at zero, and unchanged members are counted even when the list
  // below omits them.
  for (MemberChange c : kOrder) counts[member_change_name(c)] = d.count(c);
  doc["counts"] = std::move(counts);
  Json members = Json::array();
  for (const MemberDiff& m : d.members) {
    if (m.change == MemberChange::unchanged && !all) continue;
    Json j = {{"change", member_change_name(m.change)}, {"kind", m.kind}, {"what", m.what}};
    // A missing side is written as null, so both keys are present for added and removed members
    // too.
    j["a"] = m.a ? side_json(*m.a) : Json(nullptr);
    j["b"] = m.b ? side_json(*m.b) : Json(nullptr);
    members.push_back(std::move(j));
  }
  doc["members"] = std::move(members);
  doc["layout"] = facts_json(d.layout);
  doc["space"] = facts_json(d.space);
  doc["btvga"] = facts_json(d.btvga);
  doc["microcode"] = facts_json(d.microcode);
  Json ranges = Json::array();
  for (const ByteRange& r : d.outside) {
    // Unlike in the text, `to` stays exclusive here: the same two bytes give to_hex 0x12.
    ranges.push_back(
        {{"from", r.from},
         {"to", r.to},
         {"from_hex", platform::format("0x%llX", static_cast<unsigned long long>(r.from))},
         {"to_hex", platform::format("0x%llX", static_cast<unsigned long long>(r.to))}});
  }
  doc["outside"] = {{"bytes", d.outside_bytes}, {"ranges", std::move(ranges)}};
  doc["notes"] = d.notes;
  return doc;
}

}  // namespace tolvan::inspect
