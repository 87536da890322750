/*
 * Writes the listing and the check result as plain text for people, from the same facts that the
 * JSON documents use. list_text goes from the layout through the member table, the space figures,
 * the boot-block VGA area and the micro-code slots to the checksums, and stops after the layout
 * line when the layout could not be read. member_line, microcode_line and space_text each format
 * one piece and keep no state. check_text is separate and needs only the faults and warnings.
 */
#include "inspect/report_text.h"

#include "common/notation.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

// "   1  PCI ROM[A]        /pci      0x10000  -lh5-     32768    18945 4086:0000 pci.rom"
std::string member_line(const MemberFacts& m) {
  // Collects the marks for what is wrong with the member, in a fixed order, such as " [header sum]
  // [CRC]". Each brings its own leading space, so a member without any ends right after its name.
  std::string notes;
  if (!m.header_sum_ok) notes += " [header sum]";
  if (m.decode != DecodeStatus::decoded) {
    notes += std::string(" [") + decode_status_name(m.decode) + "]";
  }
  if (!m.crc_matches()) notes += " [CRC]";
  // The widths match the heading line in list_text and have to change together with it. They are
  // minimum widths: a longer item name is not cut but pushes the rest of its row to the right.
  return platform::format("%4u  %-16s %-8s %9s  %s %8u %8llu %s %s%s\n", m.index,
                          m.item_name.c_str(), m.option.c_str(), offset_text(m.offset).c_str(),
                          m.method.c_str(), m.original_size,
                          static_cast<unsigned long long>(m.span),
                          load_address_text(m.load_segment, m.load_offset).c_str(),
                          m.stored_name_text.c_str(), notes.c_str());
}

std::string microcode_line(const MicrocodeSlotFacts& s) {
  // The offset has two meanings: for the area it is a place in the image, for a member a place in
  // that member's data, so the wording differs. A negative member_index selects the area.
  std::string where = s.member_index < 0
                          ? "area at " + offset_text(s.offset)
                          : platform::format("member %d, data offset %s", s.member_index,
                                             offset_text(s.offset).c_str());
  std::string what;
  // Not an either-or: a slot with both records shows both on one line, and "(no record)" appears
  // only when neither added text.
  if (s.update_record) {
    what +=
        " update " + hex_text(s.update_id, 2) + " cpuid " + hex_text(s.cpuid, 4) + " " + s.package;
  }
  if (s.bridge_record) {
    what += " bridge " + hex_text(s.north_bridge, 8) + " " + hex_text(s.south_bridge, 8) +
            " update " + hex_text(s.bridge_update_id, 4) + " cpuid " + hex_text(s.bridge_cpuid, 4);
  }
  if (what.empty()) what = " (no record)";
  return "  " + where + ":" + what + "\n";
}

// "348160 bytes (340.00 KB)"
std::string space_text(std::int64_t size) {
  // The size is signed because the remaining space can be negative: for -2048 the part in brackets
  // reads "-2.00 KB".
  return platform::format("%s (%.2f KB)", signed_bytes_text(size).c_str(),
                          static_cast<double>(size) / 1024.0);
}

}  // namespace

std::string list_text(const ImageReport& r, const std::string& image_name) {
  std::string out = "Image " + image_name + ": " + bytes_text(r.image_size) + "\n";
  // Must come before anything that uses r.layout or the facts after it.
  if (r.layout_error) return out + "Layout: cannot be read: " + *r.layout_error + "\n";
  const image::ImageLayout& l = r.layout;
  out += "Layout: " + layout_name(l) + "; BBSS record at " + offset_text(l.bbss.offset()) +
         "; first member " + offset_text(l.first_member) + "; chain start " +
         offset_text(l.chain_start) + "; area end " + offset_text(l.area_end) + "\n";
  out += "\n No.  Item             Option      Offset  Method  Original     Span Load      Name\n";
  if (r.system_bios) {
    out += member_line(*r.system_bios);
  } else {
    // Stands in for row 0 when there is no system BIOS member, so the table still shows where it
    // was expected.
    out += "   0  System BIOS      (no member at " + offset_text(l.system_bios) + ")\n";
  }
  for (const MemberFacts& m : r.members) out += member_line(m);
  out += "Chain ends at " + offset_text(r.chain_end_offset) + " (" + chain_end_name(r.chain_end) +
         ")\n";

  out += "\nTotal compress code space  = " + space_text(r.space.space) + "\n";
  out += "Total compressed code size = " + space_text(r.space.used) + "\n";
  // The same cast to a signed 32-bit value as in list_json, so text and JSON agree on a negative
  // remainder.
  out += "Remain compress code space = " + space_text(static_cast<std::int32_t>(r.space.remain)) +
         "\n";
  const FreeSpaceFacts& free = r.free_space;
  // Printed only when a named field cuts the free space; free space that is not cut gets no line
  // here.
  if (free.known && !free.cut_by.empty()) {
    out += "Free space before " + free.cut_by + " at " + offset_text(free.cut_at) + " = " +
           space_text(static_cast<std::int64_t>(free.before_cut())) + "\n";
  }

  const BtvgaFacts& b = r.btvga;
  // The ROM is tested first, so the marker branch means a marker without a ROM, and the last one
  // means neither.
  if (b.rom_present) {
    out += "\nBoot-block VGA ROM at " + offset_text(b.area_offset) + ": " +
           bytes_text(b.rom_length) + ", byte sum " + hex_text(b.rom_sum, 2) + "\n";
  } else if (b.marker_found) {
    out += "\nBoot-block VGA area at " + offset_text(b.area_offset) + ": no ROM\n";
  } else {
    out += "\nBoot-block VGA area: no marker\n";
  }

  out += platform::format("\nMicro code: %zu slots\n", r.microcode.size());
  for (const MicrocodeSlotFacts& s : r.microcode) out += microcode_line(s);

  const ChecksumFacts& c = r.checksums;
  // The IMD$ signature is mentioned only when imd_check is set; without the signature the text
  // falls back to "IMD check". An area sum that was not checked is marked as such, beside its
  // stored byte.
  out += "\nChecksums: " + std::string(c.holds() ? "hold" : "do not hold") + " (area sum byte " +
         hex_text(c.area_sum_stored, 2) + " at " + offset_text(c.area_sum_offset) +
         (c.area_sum_checked ? "" : " (cannot be checked)") + ", word sum " +
         hex_text(c.word_sum, 4) +
         (c.imd_check ? (c.imd_signature ? ", IMD$ signature" : ", IMD check") : "") + ")\n";
  return out;
}

std::string check_text(const std::vector<Fault>& faults, const std::string& image_name,
                       const std::vector<Warning>& warnings) {
  std::string out;
  for (const Fault& f : faults) out += f.line() + "\n";
  for (const Warning& w : warnings) out += w.line() + "\n";
  // Holds its own leading comma, so it can follow either summary: "a.bin: sound, 1 warning" or
  // "a.bin: 2 faults, 1 warning". Warnings alone do not make an image unsound.
  const std::string warned = warnings.empty() ? ""
                                              : platform::format(", %zu warning%s", warnings.size(),
                                                                 warnings.size() == 1 ? "" : "s");
  if (faults.empty()) return out + image_name + ": sound" + warned + "\n";
  return out +
         platform::format("%s: %zu fault%s", image_name.c_str(), faults.size(),
                          faults.size() == 1 ? "" : "s") +
         warned + "\n";
}

}  // namespace tolvan::inspect
