/*
 * Describes an option ROM in words. rom_text prints a block of lines for each image through
 * image_lines, which calls on the helpers for the sum, the entry, the PCI data and the PnP header;
 * rom_identity_line gives a summary on a single line instead. Where a structure is absent, the
 * helpers say why, going by the state the parser left with its pointer. The optional fields are
 * read on the strength of a kind or of another field, so the parser has to fill them consistently.
 */
#include "inspect/rom_text.h"

#include "inspect/rom_json.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

using namespace formats;

// `at` is the place of the pointer within the image's header and `pointer` is the value found
// there. With 0x18 and a pointer of 0 the result is "no PCI data structure (the pointer at 0x18 is
// 0)". For a structure that was found the result is empty, as the callers ask only when it is
// missing.
std::string pointer_words(const char* what, std::size_t at, std::uint16_t pointer,
                          PointerState state) {
  switch (state) {
    case PointerState::none:
      return platform::format("no %s (the pointer at 0x%zX is 0)", what, at);
    case PointerState::past_data:
      return platform::format("no %s: the pointer at 0x%zX (0x%04X) leads past the data", what, at,
                              pointer);
    case PointerState::mismatch:
      return platform::format("no %s: no signature where the pointer at 0x%zX (0x%04X) leads", what,
                              at, pointer);
    case PointerState::found:
      break;
  }
  return "";
}

std::string entry_words(const RomEntry& e) {
  switch (e.kind) {
    case EntryKind::near_jump:
    case EntryKind::short_jump:
      // Both jump kinds must come with a target, since it is read here without a test.
      return platform::format("%s jump to 0x%04X",
                              e.kind == EntryKind::near_jump ? "near" : "short", *e.target);
    case EntryKind::far_return:
      return "far return (nothing to initialise)";
    case EntryKind::other:
      break;
  }
  // An entry of another kind is shown by its raw bytes, without a guess at what it does.
  return platform::format("bytes %02X %02X %02X", e.bytes[0], e.bytes[1], e.bytes[2]);
}

std::string sum_words(const RomImage& img) {
  // The order matters: a sum over a cut-off image proves nothing, so it gets no verdict. After
  // that only a legacy image is told whether its sum holds; for others the bare value is printed.
  if (!img.length_in_data) {
    return platform::format("sum 0x%02X over the bytes there are (the length runs past the data)",
                            img.sum);
  }
  if (!img.legacy()) return platform::format("sum 0x%02X", img.sum);
  return platform::format("sum 0x%02X (%s)", img.sum,
                          img.sum_holds() ? "holds" : "does not hold: the BIOS may skip this ROM");
}

std::string pci_lines(const RomImage& img) {
  if (!img.pci) {
    return "  " + pointer_words("PCI data structure", 0x18, img.pci_pointer, img.pci_state) + "\n";
  }
  const PciData& d = *img.pci;
  std::string out = platform::format(
      "  PCI data structure at 0x%X: %s, class %06X, revision %u, image length %u blocks, code "
      "revision 0x%04X, code type %s (%u), indicator 0x%02X%s\n",
      d.offset, pci_id_text(d.vendor_id, d.device_id).c_str(), d.class_code(), d.revision,
      d.image_length, d.code_revision, code_type_name(d.code_type), d.code_type, d.indicator,
      d.last_image() ? " (last image)" : "");
  // No list pointer means no line at all. The other two failures are told apart: the list running
  // out of the data, or no terminating 0.
  if (d.device_list_state == PointerState::found) {
    std::string ids;
    for (const std::uint16_t id : d.device_list) ids += platform::format(" %04X", id);
    // The list pointer counts from the start of the PCI data structure, so a structure at 0x1C
    // with pointer 0x18 has its list at 0x34. A list without IDs is shown as "empty".
    out += platform::format("    device list at 0x%X:%s\n", d.offset + d.device_list_pointer,
                            ids.empty() ? " empty" : ids.c_str());
  } else if (d.device_list_state != PointerState::none) {
    out += platform::format("    device list pointer 0x%04X: %s\n", d.device_list_pointer,
                            d.device_list_state == PointerState::past_data
                                ? "the list runs past the data"
                                : "no list ending in 0 there");
  }
  // This one test stands for all three fields, so the parser must set them together; the other two
  // are read unchecked.
  if (d.max_runtime_length) {
    out += platform::format(
        "    maximum run-time length %u blocks, configuration utility 0x%04X, DMTF CLP entry "
        "0x%04X\n",
        *d.max_runtime_length, *d.config_utility_pointer, *d.dmtf_clp_pointer);
  }
  return out;
}

std::string pnp_lines(const RomImage& img) {
  if (!img.pnp) {
    return "  " + pointer_words("$PnP header", 0x1A, img.pnp_pointer, img.pnp_state) + "\n";
  }
  const PnpHeader& h = *img.pnp;
  // The header stores its length in units of 16 bytes, so a stored 2 is printed as 32 bytes. Empty
  // names are left out of the line.
  std::string out =
      platform::format("  $PnP header at 0x%X: revision %u, %u bytes, sum %s", h.offset, h.revision,
                       h.length * 16u, h.sum_holds ? "holds" : "wrong");
  if (!h.manufacturer.empty()) out += ", manufacturer \"" + h.manufacturer + "\"";
  if (!h.product.empty()) out += ", product \"" + h.product + "\"";
  return out + "\n";
}

std::string image_lines(std::size_t index, const RomImage& img) {
  // Nothing after the signature can be relied on when it is missing, so the block ends with this
  // line.
  if (!img.signature) {
    return platform::format("image %zu at 0x%X: no 55 AA: not an option ROM\n", index, img.offset);
  }
  std::string out;
  // An EFI header decides the form of the line, and such an image gets neither an entry line nor a
  // PnP line. The size is given in blocks from the header and in bytes from the parsed length.
  if (img.efi) {
    const EfiHeader& e = *img.efi;
    out = platform::format(
        "image %zu at 0x%X: UEFI %s for %s, %s, %u blocks (%u bytes), %s, PE image at 0x%X%s\n",
        index, img.offset, efi_subsystem_name(e.subsystem), efi_machine_name(e.machine_type),
        e.compression_type == 0 ? "not compressed" : efi_compression_name(e.compression_type),
        e.initialization_size, img.length, sum_words(img).c_str(), e.image_offset,
        e.pe_signature ? "" : " (no MZ there)");
  } else {
    out = platform::format("image %zu at 0x%X: %s, size byte 0x%02X (%u bytes), %s\n", index,
                           img.offset, img.legacy() ? "legacy x86" : "not x86", img.size_byte,
                           img.length, sum_words(img).c_str());
    if (img.entry) out += "  entry: " + entry_words(*img.entry) + "\n";
  }
  out += pci_lines(img);
  if (!img.efi) out += pnp_lines(img);
  return out;
}

}  // namespace

// The result has no line end, so the caller can place it within a line of its own.
std::string rom_identity_line(const RomFacts& f) {
  if (!f.signature()) return "not an option ROM (no 55 AA)";
  std::string types;
  for (const RomImage& img : f.images) {
    if (!types.empty()) types += " + ";
    // An EFI header wins over the PCI code type, and an image with neither counts as "legacy". Two
    // images, one bare and one with an EFI header, thus give "legacy + efi".
    types += img.efi ? "efi" : img.pci ? code_type_name(img.pci->code_type) : "legacy";
  }
  const PciData* pci = f.pci();
  // The types are kept even when there is no ID to print, because an image without PCI data can
  // still be a ROM.
  if (!pci) return "no PCI data structure, " + types;
  return platform::format("%s class %06X, ", pci_id_text(pci->vendor_id, pci->device_id).c_str(),
                          pci->class_code()) +
         types;
}

std::string rom_text(const RomFacts& f) {
  std::string out;
  for (std::size_t i = 0; i < f.images.size(); ++i) out += image_lines(i, f.images[i]);
  // The note of the walk through the images comes last, after the images that were found before it
  // ended.
  if (!f.walk_note.empty()) out += "note: " + f.walk_note + "\n";
  return out;
}

}  // namespace tolvan::inspect
