#pragma once
// What an option ROM says about itself, read from its own headers: each image of the ROM in
// turn (a legacy x86 image, often followed by a UEFI image), with its size byte, byte sum,
// entry, PCI data structure, "$PnP" expansion header and UEFI header.
//
// An image starts 55 AA; byte 2 is its length in 512-byte blocks (a UEFI image keeps a
// 16-bit block count there), byte 3 the entry of a legacy image (usually a jump); the word
// at 0x18 points to the PCI data structure ("PCIR"), the word at 0x1A to the "$PnP" header.
// A UEFI image carries the EFI signature 0x0EF1 at 4, its subsystem at 8, its machine type
// at 0x0A, its compression type at 0x0C and the offset of its PE image at 0x16.
//
// PCI data structure (offsets from "PCIR"): vendor ID 4, device ID 6, device list pointer 8
// (revision 3), structure length 0x0A, revision 0x0C, class code 0x0D..0x0F (programming
// interface, sub-class, base class), image length in 512-byte blocks 0x10, code revision
// 0x12, code type 0x14, indicator 0x15 (bit 7: the last image), and for revision 3 the
// maximum run-time length 0x16, the configuration utility pointer 0x18 and the DMTF CLP
// entry pointer 0x1A.
//
// Every read is bounded by the bytes given: a pointer that leads past them is named, not
// followed, and the image walk ends there. Nothing here fails; a ROM that is no ROM gives
// facts that say so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tolvan::formats {

// Where a pointer of a ROM header leads.
enum class PointerState : std::uint8_t {
  none,       // the pointer is 0
  found,      // the structure is there, whole
  past_data,  // the structure would lie (partly) past the bytes given
  mismatch,   // the bytes there do not carry the structure's signature
};

enum class EntryKind : std::uint8_t {
  near_jump,   // E9 rel16
  short_jump,  // EB rel8
  far_return,  // CB: the ROM does nothing at initialisation
  other,       // any other first instruction
};

struct RomEntry {
  EntryKind kind = EntryKind::other;
  std::uint8_t bytes[3] = {};           // the three bytes at offset 3
  std::optional<std::uint16_t> target;  // a jump's destination, from the image start
};

struct PciData {
  std::uint32_t offset = 0;  // of "PCIR" in the ROM
  std::uint16_t vendor_id = 0;
  std::uint16_t device_id = 0;
  std::uint16_t device_list_pointer = 0;  // from "PCIR"; revision 3
  std::uint16_t length = 0;               // of the structure, in bytes
  std::uint8_t revision = 0;
  std::uint8_t prog_if = 0;
  std::uint8_t sub_class = 0;
  std::uint8_t base_class = 0;
  std::uint16_t image_length = 0;  // in 512-byte blocks
  std::uint16_t code_revision = 0;
  std::uint8_t code_type = 0;
  std::uint8_t indicator = 0;
  // Revision 3 structures of 0x1C bytes or more.
  std::optional<std::uint16_t> max_runtime_length;  // in 512-byte blocks
  std::optional<std::uint16_t> config_utility_pointer;
  std::optional<std::uint16_t> dmtf_clp_pointer;
  // The device list (revision 3, pointer not 0): the IDs up to the 0 that ends it.
  PointerState device_list_state = PointerState::none;
  std::vector<std::uint16_t> device_list;

  bool last_image() const { return (indicator & 0x80) != 0; }
  std::uint32_t class_code() const {
    return std::uint32_t{base_class} << 16 | std::uint32_t{sub_class} << 8 | prog_if;
  }
};

struct PnpHeader {
  std::uint32_t offset = 0;  // of "$PnP" in the ROM
  std::uint8_t revision = 0;
  std::uint8_t length = 0;  // in 16-byte units
  bool sum_holds = false;   // the header's bytes (length x 16) sum to 0
  std::uint32_t device_id = 0;
  // The texts the header points to, as far as they are printable ASCII (empty: none).
  std::string manufacturer;
  std::string product;
};

struct EfiHeader {
  std::uint16_t initialization_size = 0;  // in 512-byte blocks
  std::uint16_t subsystem = 0;
  std::uint16_t machine_type = 0;
  std::uint16_t compression_type = 0;
  std::uint16_t image_offset = 0;  // of the PE image, from the image start
  bool pe_signature = false;       // "MZ" at image_offset
};

struct RomImage {
  std::uint32_t offset = 0;  // where the image starts in the ROM
  bool signature = false;    // 55 AA
  // Byte 2, and the length it gives (byte 2 x 512; a UEFI image: its 16-bit block count).
  std::uint8_t size_byte = 0;
  std::uint32_t length = 0;
  bool length_in_data = false;    // the length lies inside the bytes given
  std::uint8_t sum = 0;           // 8-bit sum of the length's bytes (as far as they go)
  std::optional<RomEntry> entry;  // legacy images

  std::uint16_t pci_pointer = 0;  // the word at 0x18
  PointerState pci_state = PointerState::none;
  std::optional<PciData> pci;

  std::uint16_t pnp_pointer = 0;  // the word at 0x1A (legacy images)
  PointerState pnp_state = PointerState::none;
  std::optional<PnpHeader> pnp;

  std::optional<EfiHeader> efi;  // the EFI signature 0x0EF1 at 4

  bool sum_holds() const { return sum == 0 && length_in_data && length > 0; }
  // An image the legacy BIOS runs: no UEFI header, and x86 code where a PCI data structure
  // names a code type.
  bool legacy() const { return signature && !efi && (!pci || pci->code_type == 0); }
};

struct RomFacts {
  std::uint32_t size = 0;        // bytes given
  std::vector<RomImage> images;  // at least one: the image at offset 0, whatever it holds
  // Why the walk over the images ended before an image marked last (empty: it did not).
  std::string walk_note;

  bool signature() const { return !images.empty() && images.front().signature; }
  // The first legacy image, the one the BIOS runs and whose sum it checks.
  const RomImage* legacy_image() const;
  // The PCI data structure the BIOS matches the adapter with: the legacy image's, else the
  // first image's.
  const PciData* pci() const;
};

// The facts of the ROM held in `rom`.
RomFacts rom_facts(ByteView rom);

// Names for the numbers ("x86", "efi"; "boot-service-driver"; "x64"; "none").
const char* code_type_name(std::uint8_t code_type);
const char* efi_subsystem_name(std::uint16_t subsystem);
const char* efi_machine_name(std::uint16_t machine_type);
const char* efi_compression_name(std::uint16_t compression_type);
const char* pointer_state_name(PointerState state);
const char* entry_kind_name(EntryKind kind);

}  // namespace tolvan::formats
