/*
 * Walks the chain of images in an option ROM and records what each header says, without rejecting
 * damaged data. rom_facts steps from image to image by the length in the PCI data structure;
 * image_at reads one header, and locate must find a structure before its fields are read. Pointers
 * in a header count from the start of their image, so the readers get a view that begins there,
 * and the image offset is added only to the offsets they report. Trouble shows up as pointer
 * states or in walk_note. The functions at the end turn codes into fixed words.
 */
#include "formats/rom_facts.h"

#include <algorithm>
#include <cstring>

#include "platform/format.h"

namespace tolvan::formats {
namespace {

constexpr std::size_t kBlock = 512;
// Header positions, counted from the image's 55 AA.
constexpr std::size_t kPciPointerAt = 0x18;
constexpr std::size_t kPnpPointerAt = 0x1A;
// Just after the two signature bytes and the size byte.
constexpr std::size_t kEntryAt = 3;
constexpr std::uint32_t kEfiSignature = 0x0EF1;
constexpr std::size_t kEfiHeaderBytes = 0x1A;  // up to and with the PCI data pointer
constexpr std::size_t kPciDataBytes = 0x18;    // the structure of revision 0
constexpr std::size_t kPciData3Bytes = 0x1C;   // ... of revision 3
constexpr std::size_t kPnpHeaderBytes = 0x20;
constexpr std::size_t kMaxDeviceList = 256;  // IDs read before a list counts as none
constexpr std::size_t kMaxText = 80;
// No ROM has more; the walk over a hostile file stops there.
constexpr std::size_t kMaxImages = 32;

bool has_text(ByteView view, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  // A slice shorter than the text is no match, so text cut off by the end of the data never
  // compares equal.
  const ByteView bytes = slice(view, at, n);
  return bytes.size() == n && std::memcmp(bytes.data(), text, n) == 0;
}

// The sum wraps at 256; a block with a correct checksum byte adds up to 0, as 0xFF + 0x01 does.
std::uint8_t sum_of(ByteView bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

// The printable ASCII text at `at` up to its first other byte (empty at 0 or past the data).
std::string text_at(ByteView view, std::uint16_t at) {
  std::string text;
  if (at == 0) return text;
  for (const std::uint8_t b : slice(view, at, kMaxText)) {
    if (b < 0x20 || b >= 0x7F) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

// Targets count from the image start. A jump is relative to the byte after its instruction, hence
// the instruction's length in each sum. For other kinds the target is left unset.
RomEntry entry_of(ByteView view) {
  RomEntry e;
  for (std::size_t i = 0; i < 3; ++i) e.bytes[i] = get_u8(view, kEntryAt + i);
  switch (e.bytes[0]) {
    case 0xE9:
      e.kind = EntryKind::near_jump;
      // Wrapping at 16 bits makes backward jumps work: 6 + 0xFFFD gives 3, the jump itself.
      e.target = static_cast<std::uint16_t>(kEntryAt + 3 + get_u16(view, kEntryAt + 1));
      break;
    case 0xEB:
      e.kind = EntryKind::short_jump;
      // The displacement is signed: 0x4B leads to 0x50, and 0xFE leads back to 3.
      e.target = static_cast<std::uint16_t>(static_cast<int>(kEntryAt) + 2 +
                                            static_cast<std::int8_t>(e.bytes[1]));
      break;
    case 0xCB:
      e.kind = EntryKind::far_return;
      break;
    default:
      e.kind = EntryKind::other;
      break;
  }
  return e;
}

// Where a pointer leads: the structure whose signature is `signature` and which takes
// `bytes` bytes.
PointerState locate(ByteView view, std::uint16_t pointer, const char* signature,
                    std::size_t bytes) {
  if (pointer == 0) return PointerState::none;
  const std::size_t sig = std::strlen(signature);
  // The signature is tested before the full size, so that a real structure cut by the end of the
  // data is told apart from a pointer to something else. With 0x200 bytes, a PCIR at 0x1F0 needs
  // data up to 0x208 and gives past_data.
  if (std::size_t{pointer} + sig > view.size()) return PointerState::past_data;
  if (!has_text(view, pointer, signature)) return PointerState::mismatch;
  if (std::size_t{pointer} + bytes > view.size()) return PointerState::past_data;
  return PointerState::found;
}

// Fills the list only when its closing zero is found; a list that is cut short or too long leaves
// just a state. Without a list to read, the state is not touched.
void read_device_list(ByteView view, std::size_t pcir, PciData& d) {
  if (d.revision < 3 || d.device_list_pointer == 0) return;
  // This pointer counts from the PCI data structure, not from the image.
  std::size_t at = pcir + d.device_list_pointer;
  std::vector<std::uint16_t> ids;
  for (;; at += 2) {
    if (at + 2 > view.size()) {
      d.device_list_state = PointerState::past_data;
      return;
    }
    const std::uint16_t id = get_u16(view, at);
    if (id == 0) break;
    // Tested after the zero, so exactly 256 IDs are still accepted and the 257th is what fails.
    if (ids.size() == kMaxDeviceList) {
      d.device_list_state = PointerState::mismatch;
      return;
    }
    ids.push_back(id);
  }
  d.device_list_state = PointerState::found;
  d.device_list = std::move(ids);
}

// Call only after locate has found the structure with kPciDataBytes, which covers the fields read
// without a further check.
PciData pci_data_at(ByteView view, std::uint32_t image_offset, std::uint16_t pointer) {
  const std::size_t p = pointer;
  PciData d;
  d.offset = image_offset + pointer;
  d.vendor_id = get_u16(view, p + 4);
  d.device_id = get_u16(view, p + 6);
  d.device_list_pointer = get_u16(view, p + 8);
  d.length = get_u16(view, p + 0x0A);
  d.revision = get_u8(view, p + 0x0C);
  d.prog_if = get_u8(view, p + 0x0D);
  d.sub_class = get_u8(view, p + 0x0E);
  d.base_class = get_u8(view, p + 0x0F);
  d.image_length = get_u16(view, p + 0x10);
  d.code_revision = get_u16(view, p + 0x12);
  d.code_type = get_u8(view, p + 0x14);
  d.indicator = get_u8(view, p + 0x15);
  // The revision, the structure's own length and the data must all allow for the longer form;
  // otherwise these three fields keep their defaults.
  if (d.revision >= 3 && d.length >= kPciData3Bytes && p + kPciData3Bytes <= view.size()) {
    d.max_runtime_length = get_u16(view, p + 0x16);
    d.config_utility_pointer = get_u16(view, p + 0x18);
    d.dmtf_clp_pointer = get_u16(view, p + 0x1A);
  }
  read_device_list(view, p, d);
  return d;
}

PnpHeader pnp_header_at(ByteView view, std::uint32_t image_offset, std::uint16_t pointer) {
  const std::size_t p = pointer;
  PnpHeader h;
  h.offset = image_offset + pointer;
  h.revision = get_u8(view, p + 4);
  h.length = get_u8(view, p + 5);
  const std::size_t bytes = std::size_t{h.length} * 16;
  // The length counts units of 16 bytes, so 2 means 32 bytes. Zero is ruled out first because an
  // empty sum is 0 and would seem to hold.
  h.sum_holds = h.length > 0 && p + bytes <= view.size() && sum_of(slice(view, p, bytes)) == 0;
  h.device_id = get_u32(view, p + 0x0A);
  // The text pointers count from the image start, unlike a position inside this header.
  h.manufacturer = text_at(view, get_u16(view, p + 0x0E));
  h.product = text_at(view, get_u16(view, p + 0x10));
  return h;
}

RomImage image_at(ByteView rom, std::uint32_t offset) {
  const ByteView view = slice(rom, offset, rom.size());
  RomImage img;
  img.offset = offset;
  img.signature = view.size() >= 2 && view[0] == 0x55 && view[1] == 0xAA;
  // Without 55 AA nothing else is read; the caller gets only the offset and a false signature.
  if (!img.signature) return img;

  // The EFI signature decides how the header is read: bytes 2 and 3 are then one 16-bit size,
  // where a legacy image has a size byte and the start of its entry code.
  if (view.size() >= kEfiHeaderBytes && get_u32(view, 4) == kEfiSignature) {
    EfiHeader e;
    e.initialization_size = get_u16(view, 2);
    e.subsystem = get_u16(view, 8);
    e.machine_type = get_u16(view, 0x0A);
    e.compression_type = get_u16(view, 0x0C);
    e.image_offset = get_u16(view, 0x16);
    e.pe_signature = has_text(view, e.image_offset, "MZ");
    img.efi = e;
  }
  img.size_byte = get_u8(view, 2);
  // In 512-byte blocks: a size byte of 0x80 gives 65536 bytes.
  img.length = static_cast<std::uint32_t>(
      (img.efi ? std::size_t{img.efi->initialization_size} : img.size_byte) * kBlock);
  // Tells whether the sum below can cover the whole claimed length.
  img.length_in_data = img.length <= view.size();
  img.sum = sum_of(slice(view, 0, img.length));
  if (!img.efi && view.size() > kEntryAt) img.entry = entry_of(view);

  img.pci_pointer = get_u16(view, kPciPointerAt);
  img.pci_state = locate(view, img.pci_pointer, "PCIR", kPciDataBytes);
  if (img.pci_state == PointerState::found) img.pci = pci_data_at(view, offset, img.pci_pointer);

  // The EFI header has no PnP pointer, so that state keeps its default.
  if (!img.efi) {
    img.pnp_pointer = get_u16(view, kPnpPointerAt);
    img.pnp_state = locate(view, img.pnp_pointer, "$PnP", kPnpHeaderBytes);
    if (img.pnp_state == PointerState::found) {
      img.pnp = pnp_header_at(view, offset, img.pnp_pointer);
    }
  }
  return img;
}

}  // namespace

// The result points into images, so it is valid only while that vector is unchanged; null if there
// is no such image.
const RomImage* RomFacts::legacy_image() const {
  for (const RomImage& img : images) {
    if (img.legacy()) return &img;
  }
  return nullptr;
}

// Prefers the legacy image's structure, then takes the first image that has one; null if none
// does.
const PciData* RomFacts::pci() const {
  if (const RomImage* legacy = legacy_image(); legacy && legacy->pci) return &*legacy->pci;
  for (const RomImage& img : images) {
    if (img.pci) return &*img.pci;
  }
  return nullptr;
}

RomFacts rom_facts(ByteView rom) {
  RomFacts f;
  f.size = static_cast<std::uint32_t>(std::min<std::size_t>(rom.size(), 0xFFFFFFFFu));
  std::uint64_t at = 0;
  for (;;) {
    RomImage img = image_at(rom, static_cast<std::uint32_t>(at));
    // The first image is kept even without a signature, so images is never empty in the result.
    if (!img.signature && !f.images.empty()) {
      f.walk_note = platform::format("no 55 AA where the next image would start (0x%llX)",
                                     static_cast<unsigned long long>(at));
      break;
    }
    f.images.push_back(std::move(img));
    const RomImage& last = f.images.back();
    // A normal end, with no note: without a PCI structure there is no way to find a next image.
    if (!last.pci || last.pci->last_image()) break;
    if (last.pci->image_length == 0) {
      f.walk_note = platform::format(
          "the image at 0x%X is not marked last but gives no image length", last.offset);
      break;
    }
    // Uses the PCI structure's length, not the header's size. A length of 0x40 at offset 0 leads
    // to 0x8000. Since zero has been ruled out, each step goes forward, and 31 steps at most stay
    // near 1 GB, within the 32-bit offset.
    const std::uint64_t next = at + std::uint64_t{last.pci->image_length} * kBlock;
    if (next >= rom.size()) {
      f.walk_note = platform::format(
          "the image at 0x%X is not marked last; the next one would start at 0x%llX, past the "
          "data",
          last.offset, static_cast<unsigned long long>(next));
      break;
    }
    // Reached only when another image would start inside the data, so a ROM of exactly 32 images
    // with the last one marked gets no note.
    if (f.images.size() == kMaxImages) {
      f.walk_note = platform::format("more than %zu images: the rest is not read", kMaxImages);
      break;
    }
    at = next;
  }
  return f;
}

// Codes outside the list give "unknown", so the result is never null; the same holds for the EFI
// name functions below.
const char* code_type_name(std::uint8_t code_type) {
  switch (code_type) {
    case 0:
      return "x86";
    case 1:
      return "open-firmware";
    case 2:
      return "hp-pa-risc";
    case 3:
      return "efi";
    default:
      return "unknown";
  }
}

const char* efi_subsystem_name(std::uint16_t subsystem) {
  switch (subsystem) {
    case 10:
      return "application";
    case 11:
      return "boot-service-driver";
    case 12:
      return "runtime-driver";
    default:
      return "unknown";
  }
}

// The cases are PE machine numbers.
const char* efi_machine_name(std::uint16_t machine_type) {
  switch (machine_type) {
    case 0x014C:
      return "ia32";
    case 0x0200:
      return "ia64";
    case 0x0EBC:
      return "ebc";
    case 0x8664:
      return "x64";
    case 0x01C2:
      return "arm";
    case 0xAA64:
      return "aarch64";
    case 0x5032:
      return "riscv32";
    case 0x5064:
      return "riscv64";
    case 0x5128:
      return "riscv128";
    case 0x6232:
      return "loongarch32";
    case 0x6264:
      return "loongarch64";
    default:
      return "unknown";
  }
}

const char* efi_compression_name(std::uint16_t compression_type) {
  switch (compression_type) {
    case 0:
      return "none";
    case 1:
      return "efi-compressed";
    default:
      return "unknown";
  }
}

const char* pointer_state_name(PointerState state) {
  switch (state) {
    case PointerState::none:
      return "none";
    case PointerState::found:
      return "found";
    case PointerState::past_data:
      return "past-data";
    case PointerState::mismatch:
      // Also the state of a device list with too many IDs, so this word does not always mean a
      // wrong signature.
      return "no-signature";
  }
  // Reached only by a value that is no enumerator. With no default case, a compiler can warn when
  // a new state lacks its word.
  return "";
}

const char* entry_kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::near_jump:
      return "near-jump";
    case EntryKind::short_jump:
      return "short-jump";
    case EntryKind::far_return:
      return "far-return";
    case EntryKind::other:
      return "other";
  }
  return "";
}

}  // namespace tolvan::formats
