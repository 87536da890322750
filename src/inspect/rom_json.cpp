/*
 * Turns the parsed facts of an option ROM into JSON. rom_facts_json walks the images of the ROM,
 * and image_json nests the entry, the PCI data, the PnP header and the EFI header of each one. Its
 * result goes into a member of the listing, or rom_document wraps it with a schema name and the
 * member it came from. Numbers are written as plain integers here, with no "_hex" twin; a few
 * values also come as text for reading.
 */
#include "inspect/rom_json.h"

#include <utility>

#include "inspect/member_choice.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

using json = Json;
using namespace formats;

// Keeps "not there" apart from zero: a missing value becomes null, while a stored 0 stays 0.
json or_null(const std::optional<std::uint16_t>& value) {
  return value ? json(*value) : json(nullptr);
}

// The three bytes are joined in lower case without spaces, so EB 10 90 becomes "eb1090". "target"
// is null for an entry without a jump target.
json entry_json(const RomEntry& e) {
  return {{"kind", entry_kind_name(e.kind)},
          {"bytes", platform::format("%02x%02x%02x", e.bytes[0], e.bytes[1], e.bytes[2])},
          {"target", or_null(e.target)}};
}

json pci_json(const RomImage& img) {
  json j = {{"pointer", img.pci_pointer}, {"state", pointer_state_name(img.pci_state)}};
  // Without the structure the object holds just the pointer and its state, which tells why there
  // is none. The keys below are then missing, not null.
  if (!img.pci) return j;
  const PciData& d = *img.pci;
  json list = json::array();
  for (const std::uint16_t id : d.device_list) list.push_back(id);
  // The class is given twice: class code 0x030000 is the integer 196608 and the text "030000",
  // which keeps its leading zero. "image_length" is the raw count of blocks, not bytes.
  j.update({{"offset", d.offset},
            {"vendor_id", d.vendor_id},
            {"device_id", d.device_id},
            {"id", pci_id_text(d.vendor_id, d.device_id)},
            {"device_list_pointer", d.device_list_pointer},
            {"device_list_state", pointer_state_name(d.device_list_state)},
            {"device_list", std::move(list)},
            {"length", d.length},
            {"revision", d.revision},
            {"class_code", d.class_code()},
            {"class", platform::format("%06X", d.class_code())},
            {"image_length", d.image_length},
            {"code_revision", d.code_revision},
            {"code_type", d.code_type},
            {"code_type_name", code_type_name(d.code_type)},
            {"indicator", d.indicator},
            {"last_image", d.last_image()},
            {"max_runtime_length", or_null(d.max_runtime_length)},
            {"config_utility_pointer", or_null(d.config_utility_pointer)},
            {"dmtf_clp_pointer", or_null(d.dmtf_clp_pointer)}});
  return j;
}

json pnp_json(const RomImage& img) {
  json j = {{"pointer", img.pnp_pointer}, {"state", pointer_state_name(img.pnp_state)}};
  // As with the PCI data, only the pointer and its state are left when no header was found.
  if (!img.pnp) return j;
  const PnpHeader& h = *img.pnp;
  // "length" is the stored count of 16-byte units; rom_text.cpp multiplies it by 16 to show bytes.
  j.update({{"offset", h.offset},
            {"revision", h.revision},
            {"length", h.length},
            {"sum_holds", h.sum_holds},
            {"device_id", h.device_id},
            {"manufacturer", h.manufacturer},
            {"product", h.product}});
  return j;
}

json efi_json(const EfiHeader& e) {
  return {{"initialization_size", e.initialization_size},
          {"subsystem", e.subsystem},
          {"subsystem_name", efi_subsystem_name(e.subsystem)},
          {"machine_type", e.machine_type},
          {"machine_name", efi_machine_name(e.machine_type)},
          {"compression_type", e.compression_type},
          {"compression_name", efi_compression_name(e.compression_type)},
          {"image_offset", e.image_offset},
          {"pe_signature", e.pe_signature}};
}

json image_json(const RomImage& img) {
  json j = {{"offset", img.offset}, {"signature", img.signature}};
  // Without the 55 AA signature the other fields are not reported, and the object ends with
  // "offset" and "signature".
  if (!img.signature) return j;
  // An image with an EFI header has "pnp" null, and one without has "efi" null, so one of the two
  // is filled at most. An absent PnP header in a non-EFI image is still an object with its pointer
  // state.
  j.update({{"legacy", img.legacy()},
            {"size_byte", img.size_byte},
            {"length", img.length},
            {"length_in_data", img.length_in_data},
            {"sum", img.sum},
            {"sum_holds", img.sum_holds()},
            {"entry", img.entry ? entry_json(*img.entry) : json(nullptr)},
            {"pci_data", pci_json(img)},
            {"pnp", img.efi ? json(nullptr) : pnp_json(img)},
            {"efi", img.efi ? efi_json(*img.efi) : json(nullptr)}});
  return j;
}

}  // namespace

std::string pci_id_text(std::uint16_t vendor, std::uint16_t device) {
  return platform::format("%04X:%04X", vendor, device);
}

json rom_facts_json(const RomFacts& f) {
  json images = json::array();
  for (const RomImage& img : f.images) images.push_back(image_json(img));
  // Has to point into f.images: the subtraction below turns it into the index of that image,
  // counted from 0, which matches its place in "images".
  const RomImage* legacy = f.legacy_image();
  const PciData* pci = f.pci();
  return {{"size", f.size},
          {"signature", f.signature()},
          {"legacy_image", legacy ? json(legacy - f.images.data()) : json(nullptr)},
          {"id", pci ? json(pci_id_text(pci->vendor_id, pci->device_id)) : json(nullptr)},
          {"images", std::move(images)},
          {"walk_note", f.walk_note.empty() ? json(nullptr) : json(f.walk_note)}};
}

json rom_document(const RomFacts& facts, const std::string& source, const MemberFacts* member) {
  json doc = {{"schema", kRomSchema}, {"file", source}};
  // A null pointer means the ROM came from a file of its own, and "member" is then written as
  // null. Otherwise `source` names the image, and this object tells which member of it held the
  // ROM.
  if (member) {
    doc["member"] = {{"index", member->index},
                     {"choice", member_choice_name(*member)},
                     {"item", member->item_name},
                     {"stored_name", member->stored_name_text},
                     {"offset", member->offset},
                     {"load_segment", member->load_segment},
                     {"load_offset", member->load_offset}};
  } else {
    doc["member"] = nullptr;
  }
  doc["rom"] = rom_facts_json(facts);
  return doc;
}

}  // namespace tolvan::inspect
