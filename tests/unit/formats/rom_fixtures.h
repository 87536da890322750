#pragma once
// Small option ROMs for the ROM facts and mend tests: a legacy image with a PCI data
// structure and a "$PnP" header where asked, and UEFI images to follow it.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/bytes.h"

namespace tolvan::testing {

struct LegacyPlan {
  std::uint8_t blocks = 2;
  std::uint16_t pci_at = 0x40;  // 0: no PCI data structure
  std::uint16_t vendor = 0x8086;
  std::uint16_t device = 0x100E;
  std::uint8_t revision = 0;
  std::uint16_t structure_length = 0x18;
  std::uint8_t indicator = 0x80;
  std::uint16_t image_length = 0;    // 0: the blocks
  std::uint16_t device_list_at = 0;  // from "PCIR"; revision 3
  std::vector<std::uint16_t> device_list = {};
  std::uint16_t pnp_at = 0;  // 0: no "$PnP" header
  bool sum_zero = true;      // the last byte of the length makes the sum 0
};

inline void put_text(Bytes& b, std::size_t at, const char* text) {
  for (std::size_t i = 0; text[i] != 0 && at + i < b.size(); ++i) {
    b[at + i] = static_cast<std::uint8_t>(text[i]);
  }
}

inline void make_sum_zero(Bytes& rom, std::size_t from, std::size_t length) {
  std::uint8_t sum = 0;
  for (std::size_t i = from; i + 1 < from + length; ++i)
    sum = static_cast<std::uint8_t>(sum + rom[i]);
  rom[from + length - 1] = static_cast<std::uint8_t>(0x100 - sum);
}

inline Bytes legacy_rom(const LegacyPlan& p) {
  Bytes rom(p.blocks * 512u);
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 3);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = p.blocks;
  rom[3] = 0xEB;  // jmp short 0x50
  rom[4] = 0x4B;
  rom[5] = 0x90;
  put_u16(rom, 0x18, p.pci_at);
  put_u16(rom, 0x1A, p.pnp_at);
  if (p.pci_at != 0) {
    const std::size_t s = p.pci_at;
    put_text(rom, s, "PCIR");
    put_u16(rom, s + 4, p.vendor);
    put_u16(rom, s + 6, p.device);
    put_u16(rom, s + 8, p.device_list_at);
    put_u16(rom, s + 0x0A, p.structure_length);
    rom[s + 0x0C] = p.revision;
    rom[s + 0x0D] = 0x00;
    rom[s + 0x0E] = 0x00;
    rom[s + 0x0F] = 0x02;  // network controller
    put_u16(rom, s + 0x10, p.image_length ? p.image_length : p.blocks);
    put_u16(rom, s + 0x12, 0x0001);
    rom[s + 0x14] = 0;  // x86
    rom[s + 0x15] = p.indicator;
    if (p.revision >= 3) {
      put_u16(rom, s + 0x16, p.blocks);
      put_u16(rom, s + 0x18, 0);
      put_u16(rom, s + 0x1A, 0);
    }
    if (p.device_list_at != 0) {
      std::size_t at = s + p.device_list_at;
      for (const std::uint16_t id : p.device_list) {
        put_u16(rom, at, id);
        at += 2;
      }
      put_u16(rom, at, 0);
    }
  }
  if (p.pnp_at != 0) {
    const std::size_t h = p.pnp_at;
    std::memset(rom.data() + h, 0, 0x20);
    put_text(rom, h, "$PnP");
    rom[h + 4] = 1;  // revision
    rom[h + 5] = 2;  // 32 bytes
    put_u16(rom, h + 0x0E, 0x100);
    put_u16(rom, h + 0x10, 0x120);
    put_text(rom, 0x100, "Maker Inc.");
    rom[0x10A] = 0;
    put_text(rom, 0x120, "NetBoot");
    rom[0x127] = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = h; i < h + 0x20; ++i) sum = static_cast<std::uint8_t>(sum + rom[i]);
    rom[h + 9] = static_cast<std::uint8_t>(0x100 - sum);
  }
  if (p.sum_zero) {
    make_sum_zero(rom, 0, rom.size());
  } else {
    make_sum_zero(rom, 0, rom.size());
    rom.back() = static_cast<std::uint8_t>(rom.back() + 0x25);
  }
  return rom;
}

// A UEFI image of `blocks` x 512 bytes: x64 boot-service driver, PE image at 0x38.
inline Bytes efi_image(std::uint16_t blocks, std::uint16_t vendor, std::uint16_t device,
                       bool last = true) {
  Bytes img(blocks * 512u, 0);
  img[0] = 0x55;
  img[1] = 0xAA;
  put_u16(img, 2, blocks);
  put_u32(img, 4, 0x0EF1);
  put_u16(img, 8, 11);
  put_u16(img, 0x0A, 0x8664);
  put_u16(img, 0x0C, 0);
  put_u16(img, 0x16, 0x38);
  put_u16(img, 0x18, 0x1C);
  put_text(img, 0x1C, "PCIR");
  put_u16(img, 0x20, vendor);
  put_u16(img, 0x22, device);
  put_u16(img, 0x26, 0x18);
  img[0x2B] = 0x02;
  put_u16(img, 0x2C, blocks);
  img[0x30] = 3;  // EFI
  img[0x31] = last ? 0x80 : 0x00;
  put_text(img, 0x38, "MZ");
  return img;
}

inline Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace tolvan::testing
