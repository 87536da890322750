/*
 * Turns already parsed option ROM facts into an HTML table, without reading ROM bytes.
 * option_rom_section walks the members and rom_row makes one row for each that has ROM facts,
 * joining cells from td with the texts of images_words and notes. The header row and rom_row must
 * agree on nine columns.
 */
#include "report/rom_html.h"

#include "inspect/rom_json.h"
#include "platform/format.h"
#include "report/html_text.h"

namespace tolvan::report {
namespace {

using namespace formats;

// Inserts `html` as it stands so that cells can hold markup; text taken from the image must go
// through escape_html first.
std::string td(const std::string& cls, const std::string& html) {
  return (cls.empty() ? "<td>" : "<td class=\"" + cls + "\">") + html + "</td>";
}

std::string images_words(const RomFacts& f) {
  std::string out;
  for (const RomImage& img : f.images) {
    if (!out.empty()) out += " + ";
    // An EFI image has a PCI data structure too, so this test comes first; otherwise only its code
    // type would show, without machine and subsystem.
    if (img.efi) {
      platform::append_format(out, "UEFI %s %s", efi_machine_name(img.efi->machine_type),
                              efi_subsystem_name(img.efi->subsystem));
    } else {
      out += img.pci ? code_type_name(img.pci->code_type) : "legacy";
    }
  }
  return out;
}

// What is wrong or missing, one list item each; empty when nothing is.
std::string notes(const RomFacts& f) {
  std::string out;
  const auto item = [&](const std::string& text) { out += "<li>" + escape_html(text) + "</li>"; };
  // A ROM with only UEFI images gets this note as well.
  const RomImage* legacy = f.legacy_image();
  if (!legacy) item("no legacy (x86) image");
  for (const RomImage& img : f.images) {
    if (img.pci_state == PointerState::past_data) {
      item(platform::format("image at 0x%X: the PCI data pointer 0x%04X leads past the data",
                            img.offset, img.pci_pointer));
    } else if (img.pci_state == PointerState::mismatch) {
      item(platform::format("image at 0x%X: no \"PCIR\" where the pointer 0x%04X leads", img.offset,
                            img.pci_pointer));
    }
  }
  if (!f.walk_note.empty()) item(f.walk_note);
  return out.empty() ? "" : "<ul>" + out + "</ul>";
}

std::string rom_row(const inspect::MemberFacts& m) {
  // The caller must have checked that m.rom is set.
  const RomFacts& f = *m.rom;
  const std::string start = platform::format("<tr data-rom=\"%u\">", m.index) +
                            td("num", platform::format("%u", m.index)) +
                            td("", escape_html(m.item_name)) +
                            td("mono", escape_html(m.stored_name));
  // Three cells are already in `start`, so this one spans the other six of the nine columns.
  if (!f.signature()) {
    return start +
           "<td colspan=\"6\" class=\"bad\">No option ROM: the data does not start 55 AA</td>" +
           "</tr>\n";
  }
  const PciData* pci = f.pci();
  const RomImage* legacy = f.legacy_image();
  std::string sum = "-";
  std::string size = "-";
  if (legacy) {
    // The size byte of an option ROM counts 512-byte units: 40h declares 64 * 512 = 32768 bytes.
    size = platform::format("%02Xh: %u bytes", legacy->size_byte, legacy->length);
    // A legacy ROM's bytes must add up to 0 modulo 256; any remainder is shown in hex.
    sum = legacy->sum_holds()
              ? std::string("<span class=\"ok\">0 (holds)</span>")
              : platform::format("<span class=\"bad\">%02Xh: the BIOS may skip it</span>",
                                 legacy->sum);
  }
  std::string product = "-";
  // The first image that names a product or a manufacturer wins; a PnP header with both empty is
  // passed over, so a later image can still supply them.
  for (const RomImage& img : f.images) {
    if (img.pnp && (!img.pnp->product.empty() || !img.pnp->manufacturer.empty())) {
      product =
          escape_html(img.pnp->product) +
          (img.pnp->manufacturer.empty() ? "" : " (" + escape_html(img.pnp->manufacturer) + ")");
      break;
    }
  }
  // The six class digits are base class, subclass and programming interface, so a VGA controller
  // reads 030000.
  return start + td("mono", pci ? inspect::pci_id_text(pci->vendor_id, pci->device_id) : "none") +
         td("mono", pci ? platform::format("%06X", pci->class_code()) : "-") +
         td("", escape_html(images_words(f))) + td("num", size) + td("", sum) +
         td("", product + notes(f)) + "</tr>\n";
}

}  // namespace

std::string option_rom_section(const inspect::ImageReport& facts) {
  std::string rows;
  for (const inspect::MemberFacts& m : facts.members) {
    // ROM facts without the 55 AA signature still give a row, so the sentence below appears only
    // when no member has ROM facts.
    if (m.rom) rows += rom_row(m);
  }
  if (rows.empty()) return "<p>The image holds no option ROM.</p>\n";
  return "<table class=\"roms\">\n<tr><th>No.</th><th>Item-Name</th><th>Original-File-Name</th>"
         "<th>Vendor:Device</th><th>Class</th><th>Images</th><th>Legacy size</th>"
         "<th>Legacy sum</th><th>Product and notes</th></tr>\n" +
         rows + "</table>\n";
}

}  // namespace tolvan::report
