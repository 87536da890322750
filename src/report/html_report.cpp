/*
 * Turns the facts of one image into an HTML page: one function per section returns a string, and
 * render_html_report joins them in page order. Data runs one way, from ImageReport and
 * ReportExtras into text, and neither is changed. The member index ties the two together: faults,
 * warnings and pictures are looked up by the index held in MemberFacts. The small cell and list
 * helpers decide what is escaped, so a new cell must use the one that fits its content. An image
 * with a layout error gets only its heading and the error, since the sections read layout facts.
 */
#include "report/html_report.h"

#include <cstdint>
#include <string_view>

#include "common/notation.h"
#include "image/space_figures.h"
#include "platform/format.h"
#include "report/html_text.h"
#include "report/layout_map.h"
#include "report/rom_html.h"

namespace tolvan::report {
namespace {

using inspect::ImageReport;
using inspect::MemberFacts;

// Goes into the style element unescaped. The classes ok, bad and warn colour the verdicts and
// lists built below, so a renamed class has to change in both places. The rule for figure images
// keeps the pixels of small logos sharp when a browser scales them.
constexpr std::string_view kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;color:#1d2330;background:#fff;margin:24px;max-width:1400px}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ccd;padding-bottom:2px}
.summary{color:#444;margin:0 0 8px}
.verdict{font-weight:600}
.ok{color:#1e7b34}
.bad{color:#b3261e}
.warn{color:#8a5300}
svg.map{width:100%;height:auto;display:block}
svg.map .lane{font:12px system-ui,sans-serif;text-anchor:end;fill:#333}
svg.map .lane-bg{fill:#fafbfc;stroke:#9aa3b2;stroke-width:1}
svg.map .region{stroke:#ffffff;stroke-width:0.6}
svg.map .label{font:11px system-ui,sans-serif;fill:#1d2330;pointer-events:none;paint-order:stroke;stroke:#ffffff;stroke-width:3px;stroke-linejoin:round}
svg.map .on-dark{fill:#ffffff;stroke:none}
svg.map .tick{stroke:#666;stroke-width:1}
svg.map .zoom{stroke:#9aa3b2;stroke-width:1;stroke-dasharray:3 2}
svg.map .axis{font:10px ui-monospace,monospace;fill:#555;text-anchor:middle}
svg.map .axis.last{text-anchor:end}
ul.legend{list-style:none;padding:0;margin:8px 0;display:flex;flex-wrap:wrap;gap:4px 18px}
ul.legend li{display:flex;align-items:center;gap:6px}
.swatch{display:inline-block;width:14px;height:14px;border:1px solid #778}
.free{font-size:15px;font-weight:600;margin:6px 0}
table{border-collapse:collapse;margin:4px 0}
th,td{border:1px solid #c9ceda;padding:3px 8px;text-align:left;vertical-align:top}
th{background:#eef1f6;font-weight:600}
td.num,td.mono{font-family:ui-monospace,monospace;white-space:nowrap}
td.num{text-align:right}
td ul{margin:0;padding-left:16px}
.logos{display:flex;flex-wrap:wrap;gap:20px}
figure{margin:0;border:1px solid #c9ceda;padding:8px;background:#f6f7f9}
figure img{display:block;image-rendering:pixelated;background:#fff}
figcaption{margin-top:6px;font-size:13px}
)";

constexpr std::uint64_t kMicrocodeAreaSize = 0x10000;  // the window the BBSS record points to

std::string hex(std::uint64_t v) {
  return offset_text(v);
}

// Takes a double so that byte counts of different integer types, and negative ones, go through one
// division: 1536 gives "1.50 KB", -1536 gives "-1.50 KB".
std::string kb(double bytes) {
  return platform::format("%.2f KB", bytes / 1024.0);
}

// "348160 bytes (340.00 KB)"
std::string size_cell(std::int64_t size) {
  return signed_bytes_text(size) + " (" + kb(static_cast<double>(size)) + ")";
}

std::string load_address(const MemberFacts& m) {
  return load_address_text(m.load_segment, m.load_offset);
}

// An empty class gives a bare td rather than an empty class attribute. The class is written
// without escaping, so it has to be a fixed word from this code and not text of the image.
void open_cell(std::string& out, std::string_view cls) {
  if (cls.empty()) {
    out += "<td>";
  } else {
    out += "<td class=\"";
    out += cls;
    out += "\">";
  }
}

// The content goes in as finished markup. Callers pass numbers, fixed words or text they have
// already escaped; raw image text belongs in append_text_cell.
void append_cell(std::string& out, std::string_view cls, std::string_view html) {
  open_cell(out, cls);
  out += html;
  out += "</td>";
}

// A cell of text from the image, escaped in place.
void append_text_cell(std::string& out, std::string_view cls, std::string_view text) {
  open_cell(out, cls);
  append_escaped_html(out, text);
  out += "</td>";
}

// The same cell as a string of its own, for rows built with + and for format arguments. It does
// not escape either: a caller with image text wraps it in escape_html first.
std::string cell(std::string_view cls, const std::string& html) {
  std::string out;
  append_cell(out, cls, html);
  return out;
}

// "<ul class=CLS><li>...</li>...</ul>", each item escaped, appended to `out`.
void append_item_list(std::string& out, const char* cls, const std::vector<std::string>& items) {
  out += "<ul class=\"";
  out += cls;
  out += "\">";
  for (const std::string& f : items) {
    out += "<li>";
    append_escaped_html(out, f);
    out += "</li>";
  }
  out += "</ul>";
}

// An empty list still gives an empty ul element, so summary tests for entries before it calls
// this.
std::string item_list(const char* cls, const std::vector<std::string>& items) {
  std::string out;
  append_item_list(out, cls, items);
  return out;
}

std::string fault_list(const std::vector<std::string>& faults) {
  return item_list("bad", faults);
}

// Without an item name the stored name stands alone, with no leading space. The result is raw
// image text: logo_section escapes it before use.
std::string member_label(const MemberFacts& m) {
  return m.item_name.empty() ? m.stored_name : m.item_name + " " + m.stored_name;
}

// Collects what the layout map draws. Each region has a kind, a lane, a title, an offset and a
// size, then a member index (-1 where the region is no member) and, for some, a shorter label.
// Regions in different lanes may cover the same bytes, as the two entries of each chain member do.
// The list passes through fill_gaps with the image size before it is returned, so the map and the
// legend both work from the completed list.
std::vector<MapRegion> map_regions(const ImageReport& facts) {
  const image::ImageLayout& layout = facts.layout;
  std::vector<MapRegion> regions;
  if (facts.system_bios) {
    const MemberFacts& m = *facts.system_bios;
    regions.push_back({RegionKind::system_bios, Lane::area, "System BIOS " + m.stored_name,
                       m.offset, m.span, static_cast<int>(m.index), "System BIOS"});
  }
  for (const MemberFacts& m : facts.members) {
    regions.push_back({member_kind(m.load_segment), Lane::area, member_label(m), m.offset, m.span,
                       static_cast<int>(m.index), m.item_name});
    // The same member in the zoomed lane of the chain, where small members show too.
    regions.push_back({member_kind(m.load_segment), Lane::chain, member_label(m), m.offset, m.span,
                       static_cast<int>(m.index), m.item_name});
  }
  // The test keeps the subtraction below from going under zero and adds no empty region when the
  // chain fills the area. With the chain ending at 0x20000 and the area at 0x3C000, the region is
  // 0x1C000 bytes long. Only an end of kind erased or bound counts as free space; after another
  // kind of end the bytes are shown as image data, so the map does not promise room there.
  if (facts.chain_end_offset < layout.area_end) {
    const bool free =
        facts.chain_end == inspect::ChainEnd::erased || facts.chain_end == inspect::ChainEnd::bound;
    regions.push_back({free ? RegionKind::free_space : RegionKind::image_data, Lane::area,
                       free ? "Free space" : "No member here: the chain ends",
                       facts.chain_end_offset, layout.area_end - facts.chain_end_offset, -1,
                       free ? "Free space" : "No member"});
  }
  regions.push_back({RegionKind::bbss_block, Lane::layout_areas,
                     "BBSS block, record at " + hex(layout.bbss.offset()), layout.bbss.block_start,
                     image::kBlockSize, -1, "BBSS block"});
  // A layout whose micro-code area starts at or past the end of the image gets no such region.
  if (layout.microcode_area < facts.image_size) {
    std::size_t slots = 0;
    // Adds 1 for each slot with a negative member_index, which marks a slot of the area itself;
    // slots inside a member are left out of the title's count.
    for (const inspect::MicrocodeSlotFacts& slot : facts.microcode) slots += slot.member_index < 0;
    regions.push_back(
        {RegionKind::microcode_area, Lane::layout_areas,
         platform::format("Micro-code area, %zu slot%s in use", slots, slots == 1 ? "" : "s"),
         layout.microcode_area, kMicrocodeAreaSize, -1, "Micro code"});
  }
  regions.push_back({RegionKind::checksum_page, Lane::layout_areas, "Checksum page",
                     layout.checksum_page, image::kChecksumPageSize, -1});
  regions.push_back({RegionKind::imd_area, Lane::layout_areas,
                     layout.imd_check ? "IMD area (image sum checked)" : "IMD area",
                     layout.imd_area, image::kImdAreaSize, -1});
  // Needs a ROM, not just its marker: rom_length gives the region its size.
  if (facts.btvga.rom_present) {
    regions.push_back({RegionKind::btvga_rom, Lane::btvga, "Boot-block VGA ROM",
                       facts.btvga.area_offset, facts.btvga.rom_length, -1});
  }
  return fill_gaps(std::move(regions), facts.image_size);
}

// Tells whether the member table has a row for this index, by looking at the same two sources as
// member_table. If that table ever leaves out a member, this has to follow, or the member's faults
// would appear nowhere on the page.
bool shown(const ImageReport& facts, unsigned index) {
  if (facts.system_bios && facts.system_bios->index == index) return true;
  for (const MemberFacts& m : facts.members) {
    if (m.index == index) return true;
  }
  return false;
}

// Builds the facts line, the verdict and the lists below it. The verdict counts image faults and
// the faults of all members, with a row or without, so its number can be larger than the list
// under it: one image fault and two faults of a member in the table give "3 faults found" and a
// list of one.
std::string summary(const ImageReport& facts, const ReportExtras& extras) {
  const image::ImageLayout& layout = facts.layout;
  std::size_t faults = extras.image_faults.size();
  for (const auto& [index, list] : extras.member_faults) faults += list.size();
  std::string out = platform::format(
      "<p class=\"summary\">%llu bytes (%s), %s layout; BBSS record at %s; compressed area up to "
      "%s; chain from %s; %zu component member%s.</p>\n",
      static_cast<unsigned long long>(facts.image_size), kb(facts.image_size).c_str(),
      inspect::layout_name(layout).c_str(), hex(layout.bbss.offset()).c_str(),
      hex(layout.area_end).c_str(), hex(layout.chain_start).c_str(), facts.members.size(),
      facts.members.size() == 1 ? "" : "s");
  // Only this list is counted. The entries of member_warnings are the same warnings sorted by
  // member, and adding them would count those twice.
  const std::size_t warnings = extras.warnings.size();
  const std::string warned =
      warnings == 0 ? "" : platform::format("; %zu warning%s", warnings, warnings == 1 ? "" : "s");
  // Warnings do not change the verdict: no faults and two warnings read "Check: the image is
  // sound; 2 warnings."
  out += faults == 0 ? "<p class=\"verdict ok\">Check: the image is sound" + warned + ".</p>\n"
                     : platform::format("<p class=\"verdict bad\">Check: %zu fault%s found", faults,
                                        faults == 1 ? "" : "s") +
                           warned + ".</p>\n";
  // Faults of members the table does not show (there is no row for them) are listed here,
  // so that none is lost; so are the warnings, which a sound verdict would hide.
  std::vector<std::string> listed = extras.image_faults;
  for (const auto& [index, list] : extras.member_faults) {
    // These faults already stand in the member's own row, so listing them here would show them
    // twice.
    if (shown(facts, index)) continue;
    for (const std::string& f : list) listed.push_back(platform::format("member %u: ", index) + f);
  }
  if (!listed.empty()) out += fault_list(listed) + "\n";
  if (warnings != 0) out += item_list("warn", extras.warnings) + "\n";
  return out;
}

// Writes one row for either kind of member. The compressed size and the item name are parameters
// because the System BIOS row shows other values than its MemberFacts hold. The nine cells have to
// stay in the order of the headings in member_table.
void append_member_row(std::string& out, const MemberFacts& m, std::uint32_t shown_span,
                       const std::string& item, const ReportExtras& extras) {
  out += "<tr data-member=\"";
  platform::append_decimal(out, m.index);
  out += "\">";
  append_cell(out, "num", std::to_string(m.index));
  append_text_cell(out, "", item);
  append_cell(out, "num", std::to_string(m.original_size));
  append_cell(out, "num", std::to_string(shown_span));
  append_text_cell(out, "mono", m.stored_name);
  append_cell(out, "num", hex(m.offset));
  append_text_cell(out, "mono", m.method);
  append_cell(out, "mono", load_address(m));
  out += "<td>";
  const auto faults = extras.member_faults.find(m.index);
  // A missing entry and an empty list mean the same: no fault was found for this member.
  if (faults == extras.member_faults.end() || faults->second.empty()) {
    out += "<span class=\"ok\">sound</span>";
  } else {
    append_item_list(out, "bad", faults->second);
  }
  // Warnings follow the verdict instead of replacing it, so a row can say "sound" and still carry
  // a list of warnings.
  if (const auto warned = extras.member_warnings.find(m.index);
      warned != extras.member_warnings.end()) {
    append_item_list(out, "warn", warned->second);
  }
  out += "</td></tr>\n";
}

// Builds two tables: the members, with the System BIOS first if there is one and then the chain in
// its stored order, and the three totals of the compressed area.
std::string member_table(const ImageReport& facts, const ReportExtras& extras) {
  std::string out =
      "<table class=\"members\">\n<tr><th>No.</th><th>Item-Name</th><th>Original size (bytes)</th>"
      "<th>Compressed size (bytes)</th><th>Original-File-Name</th><th>Offset</th><th>Method</th>"
      "<th>Load address</th><th>Check</th></tr>\n";
  // As in "/D", the System BIOS line shows the System BIOS space as its compressed size.
  if (facts.system_bios) {
    append_member_row(out, *facts.system_bios, facts.space.system_bios_space, "System BIOS",
                      extras);
  }
  for (const MemberFacts& m : facts.members) {
    append_member_row(out, m, static_cast<std::uint32_t>(m.span), m.item_name, extras);
  }
  out += "</table>\n";
  const image::SpaceFigures& s = facts.space;
  // Here size_cell supplies plain text and cell wraps it, so the format string holds only the
  // fixed markup. The remaining space is read as a signed 32-bit number, which lets an overfilled
  // area show a negative size: the bits 0xFFFFFA00 read as -1536.
  platform::append_format(out,
                          "<table class=\"space\">\n<tr><th>Total compress code space</th>%s</tr>\n"
                          "<tr><th>Total compressed code size</th>%s</tr>\n"
                          "<tr><th>Remain compress code space</th>%s</tr>\n</table>\n",
                          cell("num", size_cell(s.space)).c_str(),
                          cell("num", size_cell(s.used)).c_str(),
                          cell("num", size_cell(static_cast<std::int32_t>(s.remain))).c_str());
  return out;
}

// Walks the chain members and looks up a picture for each, so the figures come in chain order. A
// member without an entry in pictures is passed over; one whose entry has no bitmap bytes gets a
// figure with the error text, so a logo that could not be turned into a picture is still seen.
std::string logo_section(const ImageReport& facts, const ReportExtras& extras) {
  std::string out;
  for (const MemberFacts& m : facts.members) {
    const auto found = extras.pictures.find(m.index);
    if (found == extras.pictures.end()) continue;
    const LogoPicture& p = found->second;
    // Escaped once and used both in the alt attribute and in the caption; escape_html also
    // replaces quotes, so the text cannot end the attribute early.
    const std::string title = platform::format("%u. ", m.index) + escape_html(member_label(m));
    if (p.bmp.empty()) {
      out += "<figure class=\"logo missing\"><figcaption><b>" + title +
             "</b><br/>No picture: " + escape_html(p.error) + "</figcaption></figure>\n";
      continue;
    }
    platform::append_format(
        out,
        "<figure class=\"logo\"><img class=\"logo\" data-member=\"%u\" width=\"%u\" "
        "height=\"%u\" alt=\"",
        m.index, p.width, p.height);
    out += title + "\" src=\"" + data_url("image/bmp", p.bmp) + "\"/>";
    // The colour count is a shift, so 4 bits per pixel give 16 colours and 8 give 256. The shift
    // is defined only for depths below the width of unsigned.
    out += "<figcaption><b>" + title + "</b><br/>" +
           platform::format("%u &#215; %u pixels, %u colours (%u bits per pixel)", p.width,
                            p.height, 1u << p.bits_per_pixel, p.bits_per_pixel) +
           "</figcaption></figure>\n";
  }
  if (out.empty()) return "<p>The image holds no logo or EPA member.</p>\n";
  return "<div class=\"logos\">\n" + out + "</div>\n";
}

std::string microcode_section(const ImageReport& facts) {
  // As in "/D", a slot shows the record layouts it passes; one that passes neither is no
  // entry.
  std::string out;
  // A slot that passes both record layouts gives two rows with the same source and offset. Each
  // row fills all eight columns: an update row leaves both bridge columns blank, and a bridge row
  // leaves the package blank, so values stay under their headings.
  for (const inspect::MicrocodeSlotFacts& s : facts.microcode) {
    const std::string source = s.member_index < 0 ? std::string("micro-code area")
                                                  : platform::format("member %d", s.member_index);
    const std::string start = cell("", source) + cell("num", hex(s.offset));
    if (s.update_record) {
      out += "<tr>" + start + cell("", "update") + cell("mono", escape_html(s.package)) +
             cell("mono", hex_text(s.update_id, 2)) + cell("mono", hex_text(s.cpuid, 4)) +
             cell("", "") + cell("", "") + "</tr>\n";
    }
    if (s.bridge_record) {
      out += "<tr>" + start + cell("", "bridge") + cell("", "") +
             cell("mono", hex_text(s.bridge_update_id, 4)) +
             cell("mono", hex_text(s.bridge_cpuid, 4)) + cell("mono", hex_text(s.north_bridge, 8)) +
             cell("mono", hex_text(s.south_bridge, 8)) + "</tr>\n";
    }
  }
  if (out.empty()) return "<p>No micro-code entry.</p>\n";
  return "<table class=\"microcode\">\n<tr><th>Source</th><th>Offset</th><th>Record</th>"
         "<th>Package</th><th>Update ID</th><th>CPUID</th><th>North bridge</th>"
         "<th>South bridge</th></tr>\n" +
         out + "</table>\n";
}

// The updates one by one, with the free bytes of both places, as --microcode lists them.
std::string updates_section(const inspect::MicrocodeReport& r) {
  // The paragraph stays open here, since each micro-code member adds a sentence to it before it is
  // closed. It is shown even if there are no updates, because the free bytes matter then too.
  std::string out = platform::format("<p>Micro-code area at %s: %u bytes used, %u bytes free.",
                                     hex(r.area.offset).c_str(), r.area.used, r.area.free);
  for (const inspect::MicrocodeReport::Member& m : r.members) {
    platform::append_format(out,
                            " CPU micro code member %u: %u bytes decoded, %llu compressed bytes "
                            "free after the chain.",
                            m.index, m.decoded_size, static_cast<unsigned long long>(m.room));
  }
  out += "</p>\n";
  if (r.updates.empty()) return out + "<p>No micro-code update.</p>\n";
  out +=
      "<table class=\"updates\">\n<tr><th>Place</th><th>Offset</th><th>Slots</th>"
      "<th>Signature</th><th>Family</th><th>Model</th><th>Stepping</th><th>Platform IDs</th>"
      "<th>Revision</th><th>Date</th><th>Data</th><th>Total</th><th>Sum</th>"
      "<th>Extended</th></tr>\n";
  // Family, model and stepping are decoded from the signature, which is also shown raw in its own
  // column, so a reader can check one against the other.
  for (const inspect::UpdateEntryFacts& u : r.updates) {
    const formats::UpdateFacts& f = u.facts;
    const formats::DecodedSignature d = formats::decode_signature(f.signature);
    const auto date = formats::update_date_text(f.date);
    std::string extended;
    // Each extended signature is escaped by itself and the line breaks are added outside the
    // escaping; escaping the joined string would show the breaks as text.
    for (const formats::ExtendedSignature& e : f.extended) {
      if (!extended.empty()) extended += "<br/>";
      extended += escape_html(inspect::signature_text(e.signature) + ", platforms " +
                              inspect::platform_ids_text(e.flags) +
                              (e.checksum_ok ? "" : ", checksum wrong"));
    }
    const std::string place = u.place == components::UpdatePlace::area
                                  ? std::string("micro-code area")
                                  : platform::format("member %u", u.member);
    std::string sum =
        f.sum_ok ? "<span class=\"ok\">holds</span>" : "<span class=\"bad\">wrong</span>";
    // A fault is added below the sum's verdict, so an entry can have a sum that holds and a fault
    // as well.
    if (u.fault) sum += "<br/>" + escape_html(*u.fault);
    // The fourteen cells follow the order of the headings above. A date for which update_date_text
    // returns no text is shown as its raw eight hex digits.
    out += "<tr>" + cell("", place) + cell("num", hex(u.offset)) +
           cell("num", std::to_string(u.slots)) + cell("mono", hex_text(f.signature, 8)) +
           cell("num", std::to_string(d.family)) +
           cell("num", platform::format("0x%02X", d.model)) +
           cell("num", std::to_string(d.stepping)) + cell("", inspect::platform_ids_text(f.flags)) +
           cell("mono", hex_text(f.revision, 8)) +
           cell("", escape_html(date.value_or(hex_text(f.date, 8)))) +
           cell("num", std::to_string(f.data_size)) + cell("num", std::to_string(f.total_size)) +
           cell("", sum) + cell("", extended) + "</tr>\n";
  }
  return out + "</table>\n";
}

// The checks run from the marker to the ROM, and each early return prints only what is known by
// then: no offset without a marker, no length or sum without a ROM.
std::string btvga_section(const inspect::BtvgaFacts& b) {
  if (!b.marker_found) return "<p>No boot-block VGA marker: the image has no place for one.</p>\n";
  if (!b.rom_present) {
    return platform::format(
        "<p>Boot-block VGA marker at %s; no ROM after it (room: %lld bytes).</p>\n",
        hex(b.marker_offset).c_str(), static_cast<long long>(b.room));
  }
  // The c_str pointers, the one for the wrong sum included, point into temporary strings that live
  // until this full expression ends. Moving one into a pointer variable before the call would
  // leave it dangling.
  return platform::format(
      "<p class=\"btvga\"><b>On Board VGA ROM In BootBlock</b>: at %s, %u bytes (%s) of %lld "
      "bytes of room; %s; byte sum %s.</p>\n",
      hex(b.area_offset).c_str(), b.rom_length, kb(b.rom_length).c_str(),
      static_cast<long long>(b.room),
      b.rom_fits ? "it fits" : "<span class=\"bad\">it does not fit</span>",
      b.rom_sum == 0 ? "0x00 (sound)"
                     : ("<span class=\"bad\">" + hex_text(b.rom_sum, 2) + "</span>").c_str());
}

// One row for each sum. The area byte has three outcomes: holds, wrong, or a warning when
// area_sum_checked is false, so a sum that was not checked never shows as good or bad. The IMD
// area row appears only when imd_check is set.
std::string checksum_section(const inspect::ChecksumFacts& c) {
  auto verdict = [](bool holds) {
    return std::string(holds ? "<span class=\"ok\">holds</span>"
                             : "<span class=\"bad\">wrong</span>");
  };
  std::string out = "<table class=\"checksums\">\n";
  out +=
      "<tr><th>Area checksum byte</th>" +
      cell("mono", "at " + hex(c.area_sum_offset) + ": stored " + hex_text(c.area_sum_stored, 2) +
                       ", computed " + hex_text(c.area_sum_computed, 2)) +
      cell("", c.area_sum_checked ? verdict(c.area_sum_holds)
                                  : "<span class=\"warn\">cannot be checked from the "
                                    "image alone</span>") +
      "</tr>\n";
  // With an IMD$ signature the text replaces the offset and the computed word, while the verdict
  // beside it still comes from word_sum_holds.
  const std::string word =
      c.imd_signature
          ? std::string("IMD$ signature: the image sum belongs to another tool")
          : "at " + hex(c.image_sum_offset) + ": word sum of the image " + hex_text(c.word_sum, 4);
  out += "<tr><th>Image sum word</th>" + cell("mono", word) + cell("", verdict(c.word_sum_holds)) +
         "</tr>\n";
  if (c.imd_check) {
    out += "<tr><th>IMD area</th>" +
           cell("mono", "byte sum of the image " + hex_text(c.byte_sum, 2)) +
           cell("", verdict(c.imd_area_holds)) + "</tr>\n";
  }
  return out + "</table>\n";
}

}  // namespace

// The remaining space is read as signed, so an overfilled area takes the second form: with 348160
// bytes of space and a remainder of -1536 the text is "0.00 KB free of 340.00 KB, 1.50 KB over".
// The value becomes a double before its sign is turned, because negating the lowest 32-bit integer
// would overflow.
std::string free_space_words(const image::SpaceFigures& space) {
  const auto remain = static_cast<std::int32_t>(space.remain);
  if (remain >= 0) {
    return kb(remain) + " free of " + kb(space.space);
  }
  return "0.00 KB free of " + kb(space.space) + ", " + kb(-static_cast<double>(remain)) + " over";
}

namespace {

// "; 4.00 KB of it before the area checksum bytes at 0x3BFFE" where a checksum field cuts
// the free space in two; nothing otherwise.
std::string split_free_space_words(const inspect::FreeSpaceFacts& free) {
  // Text is added only when the free space is known and a field cuts it. It starts with a
  // semicolon because render_html_report puts it straight after free_space_words.
  if (!free.known || free.cut_by.empty()) return "";
  return "; " + kb(static_cast<double>(free.before_cut())) + " of it before " +
         escape_html(free.cut_by) + " at " + hex(free.cut_at);
}

}  // namespace

// Escapes the image name once for the title and the heading, then appends the sections in reading
// order.
std::string render_html_report(const ImageReport& facts, const ReportExtras& extras) {
  const std::string name = escape_html(extras.image_name);
  // The page is appended to piece by piece, in room made for most pages at once.
  std::string out;
  out.reserve(kStyle.size() + 64 * 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
      "<title>";
  out += name;
  out += " - tolvan report</title>\n<style>";
  out += kStyle;
  // Comes after kStyle, so where two rules have equal weight the one from map_styles wins.
  out += map_styles();
  out += "</style>\n</head>\n<body>\n<h1>";
  out += name;
  out += "</h1>\n";
  // Has to come before the first section. This branch closes the open elements itself, so the
  // short page is well formed too.
  if (facts.layout_error) {
    out += "<p class=\"verdict bad\">The image cannot be read: ";
    out += escape_html(*facts.layout_error);
    out += "</p>\n</body>\n</html>\n";
    return out;
  }
  out += summary(facts, extras);

  // Built once and given to both the map and the legend, so the two describe the same regions.
  const std::vector<MapRegion> regions = map_regions(facts);
  out += "<h2>Layout</h2>\n";
  out += render_layout_map(regions, facts.image_size);
  out += render_legend(regions);
  out += "<p class=\"free\">";
  out += free_space_words(facts.space);
  out += split_free_space_words(facts.free_space);
  out += "</p>\n<h2>Components</h2>\n";
  out += member_table(facts, extras);
  out += "<h2>Option ROMs</h2>\n";
  out += option_rom_section(facts);
  out += "<h2>Logos</h2>\n";
  out += logo_section(facts, extras);
  out += "<h2>Micro code</h2>\n";
  // The list of single updates is optional; the slot table below it is written in either case.
  if (extras.microcode_updates) out += updates_section(*extras.microcode_updates);
  out += "<h3>Slots as /D shows them</h3>\n";
  out += microcode_section(facts);
  out += "<h2>Boot-block VGA ROM</h2>\n";
  out += btvga_section(facts.btvga);
  out += "<h2>Checksums</h2>\n";
  out += checksum_section(facts.checksums);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace tolvan::report
