/*
 * Works on a copy of a ROM: optionally writes new IDs into the legacy image, then adjusts one byte
 * so that the image's 8-bit sum becomes 0. Both public operations read the facts once from the
 * bytes as given, pick the legacy image and hand the copy to finish_mend, which makes its checks
 * before it touches the sum byte. The facts are not read again after the IDs change, so header
 * positions come from the original bytes. The two parsers stand apart and turn text into the IDs
 * and the offset these operations take.
 */
#include "formats/rom_patch.h"

#include <algorithm>

#include "formats/rom_facts.h"
#include "platform/format.h"

namespace tolvan::formats {
namespace {

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Exactly four digits, so the value fits 16 bits and the cast loses nothing. A sign, a space or an
// "0x" prefix fails as a character that is no digit.
std::optional<std::uint16_t> four_hex_digits(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    const auto d = hex_digit(c);
    if (!d) return std::nullopt;
    value = value * 16 + *d;
  }
  return static_cast<std::uint16_t>(value);
}

// A range of the ROM that its headers are read from, with what it is.
struct Held {
  // Half-open and in ROM offsets; 64-bit, so adding a length to a 32-bit offset cannot wrap.
  std::uint64_t from = 0;
  std::uint64_t to = 0;  // past the last byte
  std::string what;
};

std::vector<Held> held_ranges(const RomImage& img) {
  const std::uint64_t at = img.offset;
  std::vector<Held> held = {{at, at + 3, "the signature and size byte"},
                            {at + 3, at + 6, "the entry"},
                            {at + 0x18, at + 0x1C, "the pointers at 0x18 and 0x1A"}};
  if (img.pci) {
    const PciData& d = *img.pci;
    // At least 0x18 bytes are held even when the structure states a smaller length, so the ID,
    // class and indicator fields stay covered.
    held.push_back(
        {d.offset, d.offset + std::max<std::uint64_t>(d.length, 0x18), "the PCI data structure"});
    if (d.device_list_state == PointerState::found) {
      // The pointer counts from "PCIR", not from the image start. The + 1 covers the 0 word that
      // ends the list: two IDs hold 6 bytes.
      const std::uint64_t list = std::uint64_t{d.offset} + d.device_list_pointer;
      held.push_back({list, list + 2 * (d.device_list.size() + 1), "the device list"});
    }
  }
  if (img.pnp) {
    // The length counts 16-byte units: 3 gives 48 bytes, while 0 or 1 is raised to the minimum of
    // 32.
    const std::uint64_t length = std::max<std::uint64_t>(std::uint64_t{img.pnp->length} * 16, 0x20);
    held.push_back({img.pnp->offset, img.pnp->offset + length, "the $PnP header"});
  }
  return held;
}

std::string no_pci_data_reason(const RomImage& img, std::size_t size) {
  switch (img.pci_state) {
    case PointerState::none:
      return "it has no PCI data structure (the pointer at 0x18 is 0)";
    case PointerState::past_data:
      return platform::format(
          "it has no PCI data structure: the pointer at 0x18 (0x%04X) leads past the data (%zu "
          "bytes)",
          img.pci_pointer, size);
    case PointerState::mismatch:
      return platform::format(
          "it has no PCI data structure: there is no \"PCIR\" where the pointer at 0x18 leads "
          "(0x%04X)",
          img.pci_pointer);
    case PointerState::found:
      break;
  }
  return "it has no PCI data structure";
}

// finish_mend and set_rom_id compare this image by address with the elements of facts.images, so
// the facts must stay alive and unchanged while the pointer is in use.
Result<const RomImage*> legacy_image_of(const RomFacts& facts) {
  if (!facts.signature()) return Error{"it is no option ROM: it does not start 55 AA"};
  const RomImage* img = facts.legacy_image();
  if (!img) return Error{"it has no legacy (x86) image to mend"};
  return img;
}

// Makes the image's sum 0 through one byte of `rom` and records every byte that changed
// from `original`.
Result<RomMend> finish_mend(ByteView original, Bytes rom, const RomFacts& facts,
                            const RomImage& img, std::optional<std::uint32_t> sum_byte) {
  // Must come before end - 1 is formed: with length 0 that would be a byte in front of the image.
  if (img.length == 0) {
    return Error{"its size byte is 0: the image gives no length to sum over"};
  }
  // Past this check the whole summed range lies in the data, which the indexing of rom further
  // down depends on.
  if (!img.length_in_data) {
    return Error{platform::format(
        "its length (size byte 0x%02X: %u bytes) runs past the data (%zu bytes from the image "
        "at 0x%X)",
        img.size_byte, img.length, original.size() - img.offset, img.offset)};
  }
  const std::uint64_t first = img.offset;
  const std::uint64_t end = first + img.length;
  // A named byte is an offset in the ROM, not in the image. By default an image at 0 with size
  // byte 2 uses 0x3FF.
  const std::uint64_t at = sum_byte ? *sum_byte : end - 1;
  // Only a named byte can fail here. One outside the range would not enter the sum, so changing it
  // could not mend anything.
  if (at < first || at >= end) {
    return Error{platform::format(
        "the sum byte 0x%llX lies outside the image's length (0x%llX to 0x%llX)",
        static_cast<unsigned long long>(at), static_cast<unsigned long long>(first),
        static_cast<unsigned long long>(end - 1))};
  }
  // The headers of every image: a legacy image's length may run over the next image's.
  for (const RomImage& any : facts.images) {
    for (const Held& h : held_ranges(any)) {
      if (at < h.from || at >= h.to) continue;
      const std::string whose =
          &any == &img ? "" : platform::format(" of the image at 0x%X", any.offset);
      return Error{
          platform::format("the %s byte 0x%llX belongs to %s%s%s", sum_byte ? "named" : "last",
                           static_cast<unsigned long long>(at), h.what.c_str(), whose.c_str(),
                           sum_byte ? "" : "; name another one with --sum-byte OFFSET")};
    }
  }
  // The sum includes the old value of the chosen byte, so taking the sum off that byte brings the
  // total to 0 modulo 256. With sum 0x34 and a byte of 0xFF, the byte becomes 0xCB.
  std::uint8_t sum = 0;
  for (std::uint64_t i = first; i < end; ++i) sum = static_cast<std::uint8_t>(sum + rom[i]);
  rom[at] = static_cast<std::uint8_t>(rom[at] - sum);

  RomMend mend;
  mend.image_offset = img.offset;
  mend.sum_byte = static_cast<std::uint32_t>(at);
  // Comparing with the original picks up ID bytes and the sum byte alike. A byte rewritten with
  // its old value is not listed, so the list may be empty.
  for (std::size_t i = 0; i < rom.size(); ++i) {
    if (rom[i] != original[i]) {
      mend.changes.push_back({static_cast<std::uint32_t>(i), original[i], rom[i]});
    }
  }
  mend.rom = std::move(rom);
  return mend;
}

}  // namespace

// Splits at the first colon; a second one lands in the device part and fails there.
std::optional<PciId> parse_pci_id(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto vendor = four_hex_digits(text.substr(0, colon));
  const auto device = four_hex_digits(text.substr(colon + 1));
  if (!vendor || !device) return std::nullopt;
  return PciId{*vendor, *device};
}

std::optional<std::uint32_t> parse_rom_offset(std::string_view text) {
  // A bare "0x" counts as decimal and is then refused at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = hex ? text.substr(2) : text;
  // The digit limits keep the sum far below 64-bit overflow; leading zeros count towards them.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto d = hex_digit(c);
    if (!d || (!hex && *d > 9)) return std::nullopt;
    value = value * (hex ? 16 : 10) + *d;
  }
  // Ten decimal digits can exceed 32 bits: 4294967295 passes, 4294967296 does not.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

Result<RomMend> set_rom_id(ByteView rom, PciId id, std::optional<std::uint32_t> sum_byte) {
  const RomFacts facts = rom_facts(rom);
  const Result<const RomImage*> legacy = legacy_image_of(facts);
  if (!legacy) return legacy.error();
  const RomImage& img = **legacy;
  if (!img.pci) return Error{no_pci_data_reason(img, rom.size())};

  Bytes mended(rom.begin(), rom.end());
  put_u16(mended, img.pci->offset + 4, id.vendor);
  put_u16(mended, img.pci->offset + 6, id.device);
  // The IDs must be in place before this call, since their bytes are part of the sum it evens out.
  Result<RomMend> mend = finish_mend(rom, std::move(mended), facts, img, sum_byte);
  if (!mend) return mend;
  for (const RomImage& other : facts.images) {
    // Other images are left alone, so a ROM may now carry two different ID pairs; the notes tell
    // the caller which images keep theirs.
    if (&other == &img || !other.pci) continue;
    mend->notes.push_back(platform::format("the %s image at 0x%X keeps its IDs %04X:%04X",
                                           code_type_name(other.pci->code_type), other.offset,
                                           other.pci->vendor_id, other.pci->device_id));
  }
  return mend;
}

// Needs no PCI data structure, unlike set_rom_id. At most one byte changes, and none when the sum
// is 0 already.
Result<RomMend> fix_rom_sum(ByteView rom, std::optional<std::uint32_t> sum_byte) {
  const RomFacts facts = rom_facts(rom);
  const Result<const RomImage*> legacy = legacy_image_of(facts);
  if (!legacy) return legacy.error();
  return finish_mend(rom, Bytes(rom.begin(), rom.end()), facts, **legacy, sum_byte);
}

}  // namespace tolvan::formats
