// Writes a sample BIOS image ("sample.bin"), a 16-colour logo bitmap ("logo.bmp") and a VGA
// option ROM ("vga.rom") into a folder, for the demo. Everything is synthetic.

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "support/image_builder.h"

namespace {

using tolvan::Bytes;
using tolvan::put_u16;
using tolvan::put_u32;

// A 2048-byte micro-code update record whose 32-bit words sum to 0.
Bytes microcode_update(std::uint8_t revision, std::uint16_t signature, std::uint8_t platform) {
  Bytes slot(2048, 0);
  put_u32(slot, 0x00, 1);
  put_u32(slot, 0x04, revision);
  put_u32(slot, 0x08, 0x20260101);
  put_u32(slot, 0x0C, signature);
  put_u32(slot, 0x14, 1);
  put_u32(slot, 0x18, platform);
  // The checksum field at 0x10 is still 0 here, so the sum covers all the other fields and must
  // come after them. Storing its negative makes the total wrap to 0: a sum of 5 is stored as
  // 0xFFFFFFFB.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < slot.size(); i += 4) sum += tolvan::get_u32(slot, i);
  put_u32(slot, 0x10, 0U - sum);
  return slot;
}

// 128 x 64 pixels, 16 colours: diagonal stripes in a frame.
Bytes logo_bitmap() {
  const int w = 128, h = 64;
  // Two pixels share a byte, so a row takes 64 bytes. That is already a multiple of 4, as BMP rows
  // must be; another width may need padding.
  const int stride = w / 2;
  const int palette = 16 * 4;
  Bytes bmp(54 + palette + static_cast<std::size_t>(stride * h), 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_u32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  // The pixels start after the 14-byte file header, the 40-byte info header and 16 palette entries
  // of 4 bytes, at offset 118.
  put_u32(bmp, 10, 54 + palette);
  put_u32(bmp, 14, 40);
  put_u32(bmp, 18, w);
  // A positive height means that rows are stored from the bottom up, so y = 0 below is the lowest
  // row.
  put_u32(bmp, 22, h);
  put_u16(bmp, 26, 1);
  put_u16(bmp, 28, 4);
  for (std::size_t i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 17);
    bmp[54 + 4 * i] = v;                                           // blue
    bmp[55 + 4 * i] = static_cast<std::uint8_t>(255 - v);          // green
    bmp[56 + 4 * i] = static_cast<std::uint8_t>((i * 53) & 0xFF);  // red
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
      // Stripes use colours 1 to 14 and the frame 15. The pixel at x = 10, y = 20 gets 30 / 8 % 14
      // + 1 = 4.
      const int colour = frame ? 15 : ((x + y) / 8) % 14 + 1;
      auto& b = bmp[54 + palette + static_cast<std::size_t>(y * stride + x / 2)];
      // The left pixel of a pair goes into the high four bits; the mask keeps the other pixel's
      // half.
      b = static_cast<std::uint8_t>((x % 2) == 0 ? (b & 0x0F) | (colour << 4)
                                                 : (b & 0xF0) | colour);
    }
  }
  return bmp;
}

// A 16 KB VGA option ROM: 55 AA, size byte, a PCI data structure, byte sum 0.
Bytes vga_rom() {
  Bytes rom(16384, 0);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 32;  // 32 x 512 bytes
  // The word at 0x18 holds the offset of the PCI data structure, which is written at 0x40 below.
  put_u16(rom, 0x18, 0x40);
  const char* pcir = "PCIR";
  for (int i = 0; i < 4; ++i)
    rom[0x40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pcir[i]);
  put_u16(rom, 0x44, 0x1AF4);  // vendor
  put_u16(rom, 0x46, 0x1111);  // device
  rom[0x4E] = 0x00;            // sub-class
  rom[0x4F] = 0x03;            // base class: display
  const std::string text = "Sample VGA BIOS for the demo. ";
  // Fills from 0x80, clear of the PCI data structure, and leaves the last byte for the checksum.
  // The text is indexed by the ROM offset, so it starts at 128 % 30 = 8, inside "VGA".
  for (std::size_t i = 0x80; i < rom.size() - 1; ++i)
    rom[i] = static_cast<std::uint8_t>(text[i % text.size()]);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < rom.size(); ++i) sum += rom[i];
  // Only the low 8 bits matter: a sum of 0x1234 gives 0xCC, and 0x34 + 0xCC ends in 00.
  rom.back() = static_cast<std::uint8_t>(0U - sum);
  return rom;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Creates missing parent folders too and accepts a folder that already exists.
  std::filesystem::create_directories(dir);

  auto plan = tolvan::testing::large_image();
  plan.microcode_slots = {microcode_update(0x11, 0x0F29, 0x04),
                          microcode_update(0x2E, 0x0686, 0x10)};
  std::string font(4096, '\0');
  // The mask clears the top and bottom bits, so each value is even and at most 126 and fits a char
  // whether or not it is signed.
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>((i * 7) & 0x7E);
  plan.members = {
      {0x4008, 0, "font8x16.bin", tolvan::testing::bytes_of(font), std::nullopt},
      {0x4012, 0, "oemhook.bin", tolvan::testing::bytes_of("OEM hook code placeholder"),
       std::nullopt},
      {0x4001, 0, "cpucode.bin", microcode_update(0x17, 0x06F2, 0x02), std::nullopt},
  };
  plan.finish = true;
  tolvan::testing::write_file(dir / "sample.bin", tolvan::testing::build_image(plan));
  tolvan::testing::write_file(dir / "logo.bmp", logo_bitmap());
  tolvan::testing::write_file(dir / "vga.rom", vga_rom());
  return 0;
}
