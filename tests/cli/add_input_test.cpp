// Input preparation through the command line: every kind of component file, the option-ROM
// checks, the refusals, and the boot-block VGA ROM.
#include <gtest/gtest.h>

#include <map>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "formats/logo_bitmap.h"
#include "formats/mib_document.h"

namespace tolvan::testing {
namespace {

using Files = std::map<std::string, Bytes>;

const char* const kWorkFilesLeftBehind[] = {"OrvinBmp.bmp", "OrvinMIB.doc", "FILE_TEM.STV",
                                            "FILE_BUF.STV"};

constexpr std::uint8_t kLogoFlags = 0x41;  // footer strip and dark rule off

Bytes logo_of(const Bytes& bmp, formats::LogoMode mode, std::uint8_t flags) {
  return formats::convert_bmp_to_logo(bmp, mode, flags).logo;
}

// An ISA ROM longer than 32 KB whose sum holds over all of byte2 x 512 bytes only.
Bytes long_isa_rom() {
  return isa_rom(7, 0x50);
}

TEST(AddInput, EachKindOfComponentFile) {
  const Bytes raw = pattern(3000, 1);
  const Bytes inner = pattern(700, 2);
  const Bytes member_file = make_member_file(member(0x4012, inner, "inner.bin"));
  const Bytes vga = pci_rom(0x1234, 0x5678, 3);
  const Bytes vga_member = make_member_file(member(0x4012, vga, "vga.bin"));
  const std::string text = "first line\n\tsecond\r\n";
  const Bytes bmp = tiny_bmp();
  const Bytes body = pattern(1500, 4);
  const Bytes exe = executable(2, body);
  struct Case {
    std::vector<std::string> args;
    std::uint16_t segment;
    std::string stored_name;
    Bytes content;
    std::string out_has;
  };
  const std::vector<Case> cases = {
      {{"/oem0", "raw.bin"}, 0x4012, "raw.bin", raw, "Adding raw.bin "},
      // Already a member: added as it is, without encoding.
      {{"/oem0", "m.lzh"}, 0x4012, "inner.bin", inner, "\nCombine m.lzh file to b.bin...\n"},
      // "/NoCompress" goes before the member test: the member file is stored again.
      {{"/NoCompress", "m.lzh"}, 0x4045, "m.lzh", member_file, "Adding m.lzh  100.0%\n"},
      // A member given as a VGA ROM is expanded for the ROM check and relabelled.
      {{"/vga", "v.lzh"}, 0x4080, "vga.bin", vga, "Combine v.lzh file to b.bin...\n"},
      {{"/mib", "doc.txt"},
       0x400F,
       "doc.txt",
       formats::convert_text_to_mib(bytes_of(text)),
       "Adding doc.txt "},
      // Flash code is encoded as it is, even when it starts "BM".
      {{"/qelflash", "pic.bmp"}, 0x4026, "pic.bmp", bmp, "Adding pic.bmp "},
      {{"/logo", "pic.bmp"},
       0x4000,
       "pic.bmp",
       logo_of(bmp, formats::LogoMode::logo, kLogoFlags),
       "Adding pic.bmp "},
      // EPA conversion with bit 0 of the logo flags cleared.
      {{"/epa1", "pic.bmp"},
       0x4010,
       "pic.bmp",
       logo_of(bmp, formats::LogoMode::epa, kLogoFlags & 0xFE),
       "Adding pic.bmp "},
      // A 2-paragraph header: the load image is everything from byte 32.
      {{"/oem1", "prog.exe"}, 0x4013, "prog.exe", body, "Adding prog.exe "},
      {{"/isa", "long.rom"}, 0x40A4, "long.rom", long_isa_rom(), "Adding long.rom "},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    auto plan = normal_image();
    plan.logo_flags = kLogoFlags;
    box.write("b.bin", build_image(plan));
    const Files files = {{"raw.bin", raw},
                         {"m.lzh", member_file},
                         {"v.lzh", vga_member},
                         {"doc.txt", bytes_of(text)},
                         {"pic.bmp", bmp},
                         {"prog.exe", exe},
                         {"long.rom", long_isa_rom()}};
    for (const auto& [name, bytes] : files) box.write(name, bytes);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    const std::string what = t.args[0] + " " + t.args[1];
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
    EXPECT_NE(r.out.find(t.out_has), std::string::npos) << what << "\n" << r.out;
    const std::vector<Component> found = components_of(box.read("b.bin"));
    ASSERT_EQ(found.size(), 1u) << what;
    EXPECT_EQ(found[0].segment, t.segment) << what;
    EXPECT_EQ(found[0].name, t.stored_name) << what;
    EXPECT_TRUE(found[0].content == t.content) << what;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(box.read(name) == bytes) << name;
    for (const char* work : kWorkFilesLeftBehind) EXPECT_FALSE(box.exists(work)) << what << work;
  }
}

TEST(AddInput, RefusalsChangeNothing) {
  Bytes bad_sum = long_isa_rom();
  bad_sum[0x50 * 512 - 1] ^= 1;  // past the first 32 KB
  Bytes cut_bmp = tiny_bmp();
  cut_bmp.resize(20);
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;       // with "/err"
  };
  const std::vector<Case> cases = {
      // A bitmap is converted and encoded before the ROM check finds "BM".
      {{"/vga", "pic.bmp", "/oem0", "raw.bin"},
       "Adding pic.bmp  100.0%\nCAUTION: pic.bmp file is not BIOS ROM\n\n"
       "!!! Combine VGA have some error.\n",
       1},
      {{"/isa", "bad.rom"},
       "Adding bad.rom  100.0%\nCAUTION: bad.rom file is not BIOS ROM\n\n"
       "!!! Combine ISA have some error.\n",
       1},
      {{"/logo", "deep.bmp", "/oem0", "raw.bin"},
       " !! BMP colors not support (Only support 16 & 256 colors) !!\n\n"
       "!!! Combine Logo have some error.\n",
       1},
      {{"/logo", "cut.bmp"},
       "BMP file too short for its header (20 bytes)\n\n!!! Combine Logo have some error.\n",
       1},
      {{"/pci", "missing.rom", "/oem0", "raw.bin"},
       "Can't open missing.rom file\n\n\n!!! Combine PCI have some error.\n",
       1},
      // A bad ISA address ends the run: nothing was added.
      {{"/isa", "bad.rom", "C8Z0"},
       "Input parameter C8Z0 error.\n!!! Combine ISA have some error.\n",
       1},
      // A component file under a work file's name would be overwritten by the add.
      {{"/oem0", "original.tmp"},
       "original.tmp is the tool's work file original.tmp; use another name\n\n"
       "!!! Combine OEM0 have some error.\n",
       1},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    const Bytes before = build_image(normal_image());
    box.write("b.bin", before);
    box.write("pic.bmp", tiny_bmp());
    box.write("deep.bmp", tiny_bmp(24));
    box.write("cut.bmp", cut_bmp);
    box.write("bad.rom", bad_sum);
    box.write("raw.bin", pattern(100, 1));
    box.write("original.tmp", pattern(100, 2));
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    args.push_back("/err");
    const RunResult r = box.run(args);
    EXPECT_EQ(r.out, kBanner + t.out) << t.args[1];
    EXPECT_EQ(r.status, t.status) << t.args[1];
    EXPECT_TRUE(box.read("b.bin") == before) << t.args[1];
    EXPECT_TRUE(box.read("original.tmp") == pattern(100, 2)) << t.args[1];
  }
}

TEST(AddInput, BootBlockVgaRom) {
  struct Case {
    Bytes rom;
    std::string out;  // after the banner
    int status;
  };
  Bytes not_vga = pci_rom(1, 2, 3, 8);
  not_vga[1] = 0xAB;
  const Bytes rom = pci_rom(1, 2, 3, 8);  // 4 KB
  const Case cases[] = {
      {rom, "Adding v.rom into BootBlock ..... Success\n", 0},
      {not_vga, "The ROM Not VGA BIOS\n\n\n!!! Combine  have some error.\n", 1},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    auto plan = large_image();
    plan.btvga_marker = 0x10000;
    const Bytes before = build_image(plan);
    box.write("b.bin", before);
    box.write("v.rom", t.rom);
    const RunResult r = box.run({"b.bin", "/btvga", "v.rom", "/err"});
    EXPECT_EQ(r.out, kBanner + t.out);
    EXPECT_EQ(r.status, t.status);
    const Bytes image = box.read("b.bin");
    if (t.status != 0) {
      EXPECT_TRUE(image == before);
      continue;
    }
    const std::size_t base = image.size() - 0x20000;
    EXPECT_TRUE(bytes_at(image, base + 0x10010, rom.size()) == rom);
    const Bytes fill = bytes_at(image, base + 0x10010 + rom.size(), 0x1E000 - 0x10010 - rom.size());
    EXPECT_TRUE(std::all_of(fill.begin(), fill.end(), [](std::uint8_t b) { return b == 0xFF; }));
  }
}

}  // namespace
}  // namespace tolvan::testing
