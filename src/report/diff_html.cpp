/*
 * Renders the comparison of two images as one HTML page with its style sheet and logo pictures
 * embedded. html_diff_of has inspect::diff_images do the comparing, then appends the sections in
 * reading order: verdict and counts, member table, logos, fact tables, differing bytes outside the
 * members, and notes. The helpers each return a finished piece of HTML and keep no state. Names,
 * facts and notes taken from the input go through escape_html before they join the page.
 */
#include "report/diff_html.h"

#include "inspect/diff_render.h"
#include "inspect/image_diff.h"
#include "platform/format.h"
#include "report/html_text.h"
#include "report/layout_map.h"
#include "report/logo_picture.h"

namespace tolvan::report {
namespace {

using inspect::FactDiff;
using inspect::MemberChange;
using inspect::MemberDiff;
using inspect::MemberSide;

// The tr.changed, tr.removed and tr.added rules match on the row class, which html_diff_of takes
// from member_change_name. Renaming a change there without changing the selector here loses the
// row's colour.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222}"
    "table{border-collapse:collapse;margin:8px 0}"
    "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#eee}.mono{font-family:monospace}"
    "tr.changed td:first-child,tr.removed td:first-child{color:#a00;font-weight:bold}"
    "tr.added td:first-child{color:#070;font-weight:bold}"
    ".pair{display:flex;gap:24px;flex-wrap:wrap;margin:12px 0}"
    "figure{margin:0}img.logo{image-rendering:pixelated;border:1px solid #999}";

// One member as it stands in one image. A missing side, as for a member found in only one image,
// becomes a cell with a dash so that the row keeps its five columns.
std::string side_cell(const std::optional<MemberSide>& side) {
  if (!side) return "<td>&#8212;</td>";
  const inspect::MemberFacts& m = side->facts;
  std::string text =
      platform::format("%u. %s &quot;", m.index, escape_html(m.item_name).c_str()) +
      escape_html(m.stored_name_text) + "&quot;<br/>" +
      platform::format("at 0x%X, %s, %u bytes, %04X:%04X", m.offset, escape_html(m.method).c_str(),
                       m.original_size, m.load_segment, m.load_offset);
  // The checksum and digest are shown only for a member that was decoded. The precision in %.16s
  // cuts the digest to its first 16 characters, and the ellipsis marks the cut.
  if (side->decoded) {
    platform::append_format(text, "<br/><span class=\"mono\">CRC %04X, SHA-256 %.16s&#8230;</span>",
                            side->crc, side->sha256.c_str());
  }
  if (side->rom_identity) text += "<br/>PCI " + escape_html(*side->rom_identity);
  if (side->logo) text += "<br/>" + escape_html(*side->logo);
  return "<td>" + text + "</td>";
}

// `title` goes into the page unescaped, so it must be valid HTML already; the calls below pass
// fixed words. With no facts the result is empty, which leaves out the heading as well as the
// table.
std::string facts_table(const char* title, const std::vector<FactDiff>& facts) {
  if (facts.empty()) return {};
  std::string out = std::string("<h2>") + title +
                    "</h2>\n<table><tr><th>What</th><th>A</th>"
                    "<th>B</th></tr>\n";
  for (const FactDiff& f : facts) {
    out += "<tr><td>" + escape_html(f.field) + "</td><td class=\"mono\">" + escape_html(f.a) +
           "</td><td class=\"mono\">" + escape_html(f.b) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

// `image` must be the image that `side` was taken from, because the member's offset and span are
// used to cut its bytes out of it. A missing side or an undrawable logo still gives a figure with
// a caption, so the pair keeps both halves.
std::string picture(ByteView image, const std::optional<MemberSide>& side, const char* which) {
  if (!side) return std::string("<figure><figcaption>") + which + ": none</figcaption></figure>";
  const inspect::MemberFacts& m = side->facts;
  const LogoPicture p = logo_picture(slice(image, m.offset, m.span));
  if (p.bmp.empty()) {
    return std::string("<figure><figcaption>") + which + ": no picture (" + escape_html(p.error) +
           ")</figcaption></figure>";
  }
  // The bitmap is embedded as a data URL, so the page needs no picture files beside it. The colour
  // count is two to the power of the bit depth: 4 bits per pixel are captioned as 16 colours.
  return platform::format(
             "<figure><img class=\"logo\" width=\"%u\" height=\"%u\" alt=\"%s\" src=\"", p.width,
             p.height, which) +
         data_url("image/bmp", p.bmp) + "\"/><figcaption>" + which + ": " +
         platform::format("%u &#215; %u, %u colours", p.width, p.height, 1u << p.bits_per_pixel) +
         "</figcaption></figure>";
}

}  // namespace

std::string html_diff_of(ByteView a, const std::string& a_name, ByteView b,
                         const std::string& b_name) {
  const inspect::ImageDiff d = inspect::diff_images(a, b);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/><title>" +
                    escape_html(a_name) + " &#8596; " + escape_html(b_name) + "</title><style>" +
                    kStyle + "</style></head><body>\n";
  out += "<h1>" + escape_html(a_name) + " &#8596; " + escape_html(b_name) + "</h1>\n";
  out += "<p>A: <span class=\"mono\">" + escape_html(a_name) +
         "</span><br/>B: <span "
         "class=\"mono\">" +
         escape_html(b_name) + "</span></p>\n";
  // The verdict comes from same_content(), not from the counts printed after it.
  out += std::string("<p><b>") +
         (d.same_content() ? "The images hold the same content." : "The images differ.") + "</b> " +
         platform::format(
             "%zu changed, %zu added, %zu removed, %zu moved, %zu re-encoded, %zu "
             "unchanged.",
             d.count(MemberChange::changed), d.count(MemberChange::added),
             d.count(MemberChange::removed), d.count(MemberChange::moved),
             d.count(MemberChange::re_encoded), d.count(MemberChange::unchanged)) +
         "</p>\n";

  out +=
      "<h2>Members</h2>\n<table><tr><th>Change</th><th>Kind</th><th>A</th><th>B</th>"
      "<th>What changed</th></tr>\n";
  for (const MemberDiff& m : d.members) {
    std::string what;
    // The break goes before each reason except the first, so the cell neither starts nor ends with
    // one.
    for (const std::string& w : m.what) what += (what.empty() ? "" : "<br/>") + escape_html(w);
    // The fixed phrase leads, and any reasons collected above follow it on their own lines.
    if (m.change == MemberChange::re_encoded) {
      what = "same content, re-encoded" + (what.empty() ? "" : "<br/>" + what);
    }
    out += std::string("<tr class=\"") + inspect::member_change_name(m.change) + "\"><td>" +
           inspect::member_change_name(m.change) + "</td><td class=\"mono\">" +
           escape_html(m.kind) + "</td>" + side_cell(m.a) + side_cell(m.b) + "<td>" + what +
           "</td></tr>\n";
  }
  out += "</table>\n";

  // Collected apart from the page so that the Logos heading is written only when at least one logo
  // has something to show.
  std::string logos;
  for (const MemberDiff& m : d.members) {
    // Side B decides whether the member is a logo, and A stands in when B lacks it, as for a
    // removed member. This relies on each member having at least one side.
    const MemberSide& s = m.b ? *m.b : *m.a;
    if (!is_logo_segment(s.facts.load_segment) || m.change == MemberChange::unchanged) continue;
    logos += "<h3 class=\"mono\">" + escape_html(m.kind) + " (" +
             inspect::member_change_name(m.change) + ")</h3>\n<div class=\"pair\">" +
             picture(a, m.a, "A") + picture(b, m.b, "B") + "</div>\n";
  }
  if (!logos.empty()) out += "<h2>Logos</h2>\n" + logos;

  out += facts_table("Layout", d.layout);
  out += facts_table("Boot-block VGA", d.btvga);
  out += facts_table("Micro code", d.microcode);
  out += facts_table("Space", d.space);
  if (!d.outside.empty()) {
    platform::append_format(out,
                            "<h2>Bytes outside the members that differ</h2>\n<p>%llu bytes in "
                            "%zu ranges.</p>\n<ul class=\"mono\">\n",
                            static_cast<unsigned long long>(d.outside_bytes), d.outside.size());
    for (const inspect::ByteRange& r : d.outside) {
      // `to` is one past the last byte, while the page prints the last byte itself: from 0x100 to
      // 0x110 reads "0x100..0x10F (16 bytes)".
      platform::append_format(out, "<li>0x%llX..0x%llX (%llu bytes)</li>\n",
                              static_cast<unsigned long long>(r.from),
                              static_cast<unsigned long long>(r.to - 1),
                              static_cast<unsigned long long>(r.to - r.from));
    }
    out += "</ul>\n";
  }
  if (!d.notes.empty()) {
    out += "<h2>Notes</h2>\n<ul>\n";
    for (const std::string& n : d.notes) out += "<li>" + escape_html(n) + "</li>\n";
    out += "</ul>\n";
  }
  return out + "</body></html>\n";
}

}  // namespace tolvan::report
