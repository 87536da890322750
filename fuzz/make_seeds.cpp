// Writes the seed inputs of the image fuzz targets (fuzz/corpus/images, and the folders of
// fuzz_commands, fuzz_diff, fuzz_microcode and fuzz_rom): images in the input format of
// synthetic_image.h that hold what mutation alone seldom makes: compressed members (an OEM
// member, a PCI ROM, a CPU micro code member with an update record, a logo bitmap), the IMD
// check, the large layout, a boot-block VGA marker with its ROM, and an update record in the
// micro-code area.
//
//   build/fuzz/fuzz/fuzz_make_seeds fuzz/corpus      (cmake --build ... --target fuzz_make_seeds)

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "formats/logo_bitmap.h"
#include "image/component_types.h"
#include "image/image_layout.h"
#include "image/microcode_slot.h"
#include "lzh/encoder.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace fuzz = tolvan::fuzz;
namespace image = tolvan::image;
namespace lzh = tolvan::lzh;

// The template's shape byte, record window and System BIOS window.
Bytes head(std::uint8_t shape) {
  const Bytes& t = fuzz::template_input();
  Bytes in(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(fuzz::kChainBytes));
  in[fuzz::kShape] = shape;
  return in;
}

void record_word(Bytes& in, int field, std::uint16_t value) {
  tolvan::put_u16(in, fuzz::kRecordWindow + fuzz::kTagInWindow + static_cast<std::size_t>(field),
                  value);
}

// An "-lh5-" member (or "-lh0-" where the data does not compress) with its end mark.
Bytes member(std::uint16_t segment, const std::string& name, const Bytes& data) {
  lzh::Encoder encoder;
  lzh::EncodeEvents events;
  char load[16];
  std::snprintf(load, sizeof load, "%04X:0", segment);
  return encoder.encode_member(data, {lzh::ENCODE_SHOW, name, load}, events).member_file;
}

// A 2048-byte micro-code update (header version 1, loader revision 1, the default sizes):
// the 32-bit words of the slot sum to 0 through its checksum word; `tail` is the byte the
// slot is filled with after its 48-byte header.
Bytes update_record(std::uint8_t tail, std::uint32_t signature = 0x0673,
                    std::uint32_t revision = 0x21) {
  Bytes slot(image::kMicrocodeSlotSize, tail);
  const std::uint32_t words[] = {1, revision, 0x20011999, signature, 0, 1, 0x02, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < std::size(words); ++i) tolvan::put_u32(slot, 4 * i, words[i]);
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < slot.size(); at += 4) sum += tolvan::get_u32(slot, at);
  tolvan::put_u32(slot, 0x10, static_cast<std::uint32_t>(0 - sum));
  return slot;
}

// The text form of an update: lines of four comma-separated 0x........ words.
std::string update_text(const Bytes& update) {
  std::string text = "/* fuzz seed */\n";
  for (std::size_t at = 0; at < update.size(); at += 4) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%08x,", tolvan::get_u32(update, at));
    text += word;
    text += (at / 4 % 4 == 3) ? "\n" : " ";
  }
  return text;
}

// A 512-byte PCI option ROM whose data structure names vendor 0x8086, device 0x1234.
Bytes pci_rom() {
  Bytes rom(512, 0x00);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 1;
  tolvan::put_u16(rom, 0x18, 0x40);
  rom[0x40] = 'P';
  rom[0x41] = 'C';
  rom[0x42] = 'I';
  rom[0x43] = 'R';
  tolvan::put_u16(rom, 0x44, 0x8086);
  tolvan::put_u16(rom, 0x46, 0x1234);
  rom[0x4E] = 0x00;
  rom[0x4F] = 0x03;  // display controller
  std::uint8_t sum = 0;
  for (const std::uint8_t b : rom) sum = static_cast<std::uint8_t>(sum + b);
  rom[511] = static_cast<std::uint8_t>(0 - sum);
  return rom;
}

// A 16-colour BMP of 16 x 8 pixels, and the logo bitmap it converts to.
Bytes logo_bitmap() {
  Bytes bmp(54 + 64 + 16 * 8 / 2, 0x00);
  bmp[0] = 'B';
  bmp[1] = 'M';
  tolvan::put_u32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  tolvan::put_u32(bmp, 10, 54 + 64);
  tolvan::put_u32(bmp, 14, 40);
  tolvan::put_u32(bmp, 18, 16);
  tolvan::put_u32(bmp, 22, 8);
  tolvan::put_u16(bmp, 26, 1);
  tolvan::put_u16(bmp, 28, 4);
  for (std::size_t c = 0; c < 16; ++c) {
    bmp[54 + 4 * c] = static_cast<std::uint8_t>(c * 16);
    bmp[54 + 4 * c + 1] = static_cast<std::uint8_t>(255 - c * 16);
    bmp[54 + 4 * c + 2] = static_cast<std::uint8_t>(c * 8);
  }
  for (std::size_t i = 54 + 64; i < bmp.size(); ++i)
    bmp[i] = static_cast<std::uint8_t>(i / 16 * 0x11);
  const auto logo = tolvan::formats::convert_bmp_to_logo(bmp, tolvan::formats::LogoMode::logo, 0);
  return logo.logo.empty() ? bmp : logo.logo;
}

void append(Bytes& to, const Bytes& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Compressed members: an OEM text, a PCI ROM and a CPU micro code member of two records.
Bytes compressed_chain() {
  Bytes chain;
  std::string text;
  for (int i = 0; i < 20; ++i) text += "OEM string " + std::to_string(i) + "\r\n";
  append(chain, member(0x4012, "oem0.bin", Bytes(text.begin(), text.end())));
  append(chain, member(0x4086, "pci.rom", pci_rom()));
  Bytes microcode = update_record(0x00);
  append(microcode, update_record(0x5A));
  append(chain, member(image::kMicrocodeSegment, "cpucode.bin", microcode));
  return chain;
}

struct Seed {
  std::string name;
  Bytes input;
};

std::vector<Seed> image_seeds() {
  std::vector<Seed> seeds;

  Bytes compressed = head(0x10);
  append(compressed, compressed_chain());
  seeds.push_back({"compressed.bin", compressed});

  Bytes logo = head(0x00);
  append(logo, member(0x4000, "logo.bmp", logo_bitmap()));
  append(logo, member(0x4012, "oem0.bin", Bytes(100, 'x')));
  seeds.push_back({"logo.bin", logo});

  Bytes imd = compressed;
  imd[fuzz::kRecordWindow + fuzz::kTagInWindow - image::bbss::kFirstPosition] |=
      image::bbss::kImdCheckBit;
  seeds.push_back({"imd.bin", imd});

  // The large layout: the checksum page from the page locator in the last bank.
  Bytes large = compressed;
  large[fuzz::kShape] = 0x11;
  record_word(large, image::bbss::kChecksumPage, 0x3001);
  record_word(large, image::bbss::kPageLocator, 0x300F);
  seeds.push_back({"large.bin", large});

  // Patches go before the chain: the offset (3 bytes), the length, the bytes.
  auto patched = [&](std::uint32_t offset, const Bytes& patch) {
    Bytes in = head(0x18);
    in.push_back(static_cast<std::uint8_t>(offset));
    in.push_back(static_cast<std::uint8_t>(offset >> 8));
    in.push_back(static_cast<std::uint8_t>(offset >> 16));
    in.push_back(static_cast<std::uint8_t>(patch.size()));
    append(in, patch);
    const Bytes& t = fuzz::template_input();
    in.insert(in.end(), t.begin() + static_cast<std::ptrdiff_t>(fuzz::kChainBytes), t.end());
    return in;
  };
  // A boot-block VGA marker record (16 bytes) and the first bytes of a one-block ROM.
  Bytes btvga = {'B', 't', 'B', 'k', 'V', 'g', 'a', 'R', 'o', 'm', 0, 0, 0, 0, 0, 0};
  append(btvga, {0x55, 0xAA, 0x01, 0xCB});
  seeds.push_back({"btvga.bin", patched(0x8000, btvga)});
  // The micro-code area of the template (0xB000 into the record's block): an update record
  // whose words sum to 0 over the erased flash after its first bytes.
  const Bytes record = update_record(0xFF);
  seeds.push_back(
      {"microcode_area.bin", patched(0x1B000, Bytes(record.begin(), record.begin() + 0x30))});
  return seeds;
}

// Command bytes (four commands of four bytes: operation, component, two arguments) before
// an image input.
Bytes with_commands(std::vector<std::uint8_t> commands, const Bytes& image_input) {
  commands.resize(16, 0);
  append(commands, image_input);
  return commands;
}

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER (fuzz/corpus)\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  bool ok = true;
  const std::vector<Seed> seeds = image_seeds();
  for (const Seed& s : seeds) ok = write(root + "/images/" + s.name, s.input) && ok;
  // Operation 0 list, 1 release, 2 add; component 0 logo, 1 CPU micro code, 2 OEM0, 5 PCI.
  const Bytes& compressed = seeds[0].input;
  const Bytes& logo = seeds[1].input;
  ok = write(root + "/fuzz_commands/compressed.bin",
             with_commands({0, 0, 0, 0, 1, 5, 0, 0, 2, 5, 200, 3, 2, 1, 60, 9}, compressed)) &&
       ok;
  ok = write(root + "/fuzz_commands/microcode.bin",
             with_commands({1, 1, 0, 0, 2, 1, 100, 5, 2, 2, 30, 1, 0, 0, 0, 0}, compressed)) &&
       ok;
  ok = write(root + "/fuzz_commands/logo.bin",
             with_commands({1, 0, 0, 0, 2, 0, 250, 77, 1, 2, 0, 0, 0, 0, 0, 0}, logo)) &&
       ok;
  ok = write(root + "/fuzz_commands/large.bin",
             with_commands({2, 5, 80, 3, 1, 1, 0, 0, 2, 7, 20, 1, 0, 0, 0, 0}, seeds[3].input)) &&
       ok;
  // fuzz_diff: A's length, A, B (none: B is A). B without the PCI ROM, and B with the OEM
  // member stored instead of compressed.
  const auto pair = [](const Bytes& a, const Bytes& b) {
    Bytes in = {static_cast<std::uint8_t>(a.size()), static_cast<std::uint8_t>(a.size() >> 8)};
    append(in, a);
    append(in, b);
    return in;
  };
  Bytes without_rom = head(0x10);
  Bytes stored_oem = head(0x10);
  {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "OEM string " + std::to_string(i) + "\r\n";
    const Bytes oem(text.begin(), text.end());
    lzh::Encoder encoder;
    lzh::EncodeEvents events;
    append(stored_oem,
           encoder
               .encode_member(oem, {lzh::ENCODE_SHOW | lzh::ENCODE_STORE, "oem0.bin", "4012:0"},
                              events)
               .member_file);
    append(without_rom, member(0x4012, "oem0.bin", oem));
    Bytes microcode = update_record(0x00);
    append(microcode, update_record(0x5A));
    const Bytes cpucode = member(image::kMicrocodeSegment, "cpucode.bin", microcode);
    append(without_rom, cpucode);
    append(stored_oem, member(0x4086, "pci.rom", pci_rom()));
    append(stored_oem, cpucode);
  }
  ok = write(root + "/fuzz_diff/self.bin", pair(compressed, {})) && ok;
  ok = write(root + "/fuzz_diff/removed.bin", pair(compressed, without_rom)) && ok;
  ok = write(root + "/fuzz_diff/stored.bin", pair(compressed, stored_oem)) && ok;
  ok = write(root + "/fuzz_diff/logo.bin", pair(logo, compressed)) && ok;
  // fuzz_microcode: the file's length, the update file, the image input.
  const Bytes newer = update_record(0x00, 0x0673, 0x22);
  const Bytes other = update_record(0x00, 0x06F6, 0x05);
  Bytes two = newer;
  append(two, other);
  const std::string text = update_text(other);
  ok = write(root + "/fuzz_microcode/newer.bin", pair(newer, compressed)) && ok;
  ok = write(root + "/fuzz_microcode/two.bin", pair(two, seeds[5].input)) && ok;
  ok = write(root + "/fuzz_microcode/text.bin",
             pair(Bytes(text.begin(), text.end()), seeds[5].input)) &&
       ok;
  ok = write(root + "/fuzz_microcode/remove.bin", pair({}, compressed)) && ok;
  // fuzz_rom: a PCI option ROM.
  ok = write(root + "/fuzz_rom/pci.rom", pci_rom()) && ok;
  if (!ok) std::fprintf(stderr, "%s: could not write the seeds under %s\n", argv[0], argv[1]);
  return ok ? 0 : 1;
}
