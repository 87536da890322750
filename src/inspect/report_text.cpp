#include "inspect/report_text.h"

#include "platform/format.h"

namespace tolvan::inspect {
namespace {

using image::size_text;

// "   1  PCI ROM[A]        /pci        10000  -lh5-     32768    18945 4086:0000 pci.rom"
std::string member_line(const MemberFacts& m) {
  std::string notes;
  if (!m.header_sum_ok) notes += " [header sum]";
  if (m.decode != DecodeStatus::decoded) {
    notes += std::string(" [") + decode_status_name(m.decode) + "]";
  }
  if (!m.crc_matches()) notes += " [CRC]";
  return platform::format("%4u  %-16s %-8s %8X  %s %8u %8llu %04X:%04X %s%s\n", m.index,
                          m.item_name.c_str(), m.option.c_str(), m.offset, m.method.c_str(),
                          m.original_size, static_cast<unsigned long long>(m.span), m.load_segment,
                          m.load_offset, m.stored_name_text.c_str(), notes.c_str());
}

std::string microcode_line(const MicrocodeSlotFacts& s) {
  std::string where = s.member_index < 0
                          ? platform::format("area at %X", s.offset)
                          : platform::format("member %d + %X", s.member_index, s.offset);
  std::string what;
  if (s.update_record) {
    what += platform::format(" update %02X cpuid %04X %s", s.update_id, s.cpuid, s.package.c_str());
  }
  if (s.bridge_record) {
    what += platform::format(" bridge %08X %08X update %04X cpuid %04X", s.north_bridge,
                             s.south_bridge, s.bridge_update_id, s.bridge_cpuid);
  }
  if (what.empty()) what = " (no record)";
  return "  " + where + ":" + what + "\n";
}

}  // namespace

std::string list_text(const ImageReport& r, const std::string& image_name) {
  std::string out = platform::format("Image %s: %u bytes\n", image_name.c_str(), r.image_size);
  if (r.layout_error) return out + "Layout: cannot be read: " + *r.layout_error + "\n";
  const image::ImageLayout& l = r.layout;
  out += platform::format(
      "Layout: %s; BBSS record at %X; first member %X; chain start %X; area end %X\n",
      layout_name(l).c_str(), l.bbss.offset(), l.first_member, l.chain_start, l.area_end);
  out += "\n No.  Item             Option     Offset  Method  Original     Span Load      Name\n";
  if (r.system_bios) {
    out += member_line(*r.system_bios);
  } else {
    out += platform::format("   0  System BIOS      (no member at %X)\n", l.system_bios);
  }
  for (const MemberFacts& m : r.members) out += member_line(m);
  out += platform::format("Chain ends at %llX (%s)\n",
                          static_cast<unsigned long long>(r.chain_end_offset),
                          chain_end_name(r.chain_end));

  out += "\nTotal compress code space  = " + size_text(r.space.space) + "\n";
  out += "Total compressed code size = " + size_text(r.space.used) + "\n";
  out += "Remain compress code space = " + size_text(r.space.remain) + "\n";
  const FreeSpaceFacts& free = r.free_space;
  if (free.known && !free.cut_by.empty()) {
    out += platform::format("Free space before %s at %llX = ", free.cut_by.c_str(),
                            static_cast<unsigned long long>(free.cut_at)) +
           size_text(static_cast<std::uint32_t>(free.before_cut())) + "\n";
  }

  const BtvgaFacts& b = r.btvga;
  if (b.rom_present) {
    out += platform::format("\nBoot-block VGA ROM at %X: %u bytes, byte sum %02X\n", b.area_offset,
                            b.rom_length, b.rom_sum);
  } else if (b.marker_found) {
    out += platform::format("\nBoot-block VGA area at %X: no ROM\n", b.area_offset);
  } else {
    out += "\nBoot-block VGA area: no marker\n";
  }

  out += platform::format("\nMicro code: %zu slots\n", r.microcode.size());
  for (const MicrocodeSlotFacts& s : r.microcode) out += microcode_line(s);

  const ChecksumFacts& c = r.checksums;
  out +=
      platform::format("\nChecksums: %s (area sum byte %02X at %X%s, word sum %04X%s)\n",
                       c.holds() ? "hold" : "do not hold", c.area_sum_stored, c.area_sum_offset,
                       c.area_sum_checked ? "" : " (cannot be checked)", c.word_sum,
                       c.imd_check ? (c.imd_signature ? ", IMD$ signature" : ", IMD check") : "");
  return out;
}

std::string check_text(const std::vector<Fault>& faults, const std::string& image_name,
                       const std::vector<Warning>& warnings) {
  std::string out;
  for (const Fault& f : faults) out += f.line() + "\n";
  for (const Warning& w : warnings) out += w.line() + "\n";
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
