// Real option ROMs from Debian packages: seabios (VGA BIOSes of 28 to 39 KB, with and without a
// PCI data structure, most of them with it past the first 32 KB), ipxe-qemu (network boot
// ROMs of 74 KB, and legacy + UEFI ROMs of 243 to 250 KB) and qemu-system-data (small
// ISA-style ROMs of 1 to 9 KB). The expected facts are written here from the files' own
// headers. Each ROM goes into an image of the layout gallery, comes back byte for byte, and
// its member decodes with lhasa; a network ROM's device ID is changed inside an image.
// The cases skip, saying so, when a package is not installed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

using nlohmann::json;

const std::string kGallery =
    std::string(TOLVAN_TEST_DATA_DIR) + "/layouts/large-1m-area-in-bbss-block.bin";

struct Image {
  std::uint32_t offset;
  std::uint8_t size_byte;
  std::uint32_t length;
  const char* pci_state;         // "found", "none", "past-data"
  const char* id;                // VENDOR:DEVICE where found
  std::uint8_t code_type;        // where found
  bool last;                     // where found
  std::vector<int> device_list;  // where found
  const char* product;           // the "$PnP" product ("" none)
  const char* entry;             // the three bytes at 3 ("" for a UEFI image)
};

struct RealRom {
  const char* package;
  const char* path;
  const char* option;  // how it is added: /vga, /pci or /isa
  std::uint32_t size;
  std::uint32_t class_code;
  std::vector<Image> images;
};

std::string name_of(const RealRom& r) {
  return std::filesystem::path(r.path).filename().string();
}

// A legacy VGA image of seabios: class 030000, code type x86, the last image.
Image vga(std::uint8_t size_byte, const char* pci_state, const char* id, const char* entry) {
  return {0, size_byte, size_byte * 512u, pci_state, id, 0, true, {}, "", entry};
}

// The legacy image of an iPXE ROM: PCI data structure revision 3 at 0x1C with a device list,
// "$PnP" product "iPXE", near jump to 0xA8; last unless a UEFI image follows.
Image pxe(std::uint8_t size_byte, const char* id, std::vector<int> list, bool last) {
  return {0, size_byte, size_byte * 512u, "found", id, 0, last, std::move(list), "iPXE", "e9a200"};
}

// The UEFI image behind it: x64 boot-service driver, code type 3 (EFI).
Image efi(std::uint32_t offset, std::uint16_t blocks, const char* id) {
  return {
      offset, static_cast<std::uint8_t>(blocks & 0xFF), blocks * 512u, "found", id, 3, true, {}, "",
      ""};
}

// A qemu loader ROM: no PCI data structure, a "$PnP" header, entry "retf".
Image loader(std::uint8_t size_byte, const char* product) {
  return {0, size_byte, size_byte * 512u, "none", "", 0, true, {}, product, "cb0000"};
}

const std::vector<RealRom>& real_roms() {
  static const std::vector<RealRom> roms = {
      {"seabios",
       "/usr/share/seabios/vgabios-ati.bin",
       "/vga",
       39936,
       0x030000,
       {vga(0x4E, "found", "1002:5159", "e96156")}},
      {"seabios",
       "/usr/share/seabios/vgabios-bochs-display.bin",
       "/vga",
       28672,
       0x030000,
       {vga(0x38, "found", "1234:1111", "e9383d")}},
      {"seabios",
       "/usr/share/seabios/vgabios-cirrus.bin",
       "/vga",
       39424,
       0x030000,
       {vga(0x4D, "found", "1013:00B8", "e94a52")}},
      {"seabios",
       "/usr/share/seabios/vgabios-isavga.bin",
       "/vga",
       39424,
       0,
       {vga(0x4D, "none", "", "e99255")}},
      {"seabios",
       "/usr/share/seabios/vgabios-qxl.bin",
       "/vga",
       39936,
       0x030000,
       {vga(0x4E, "found", "1B36:0100", "e91557")}},
      {"seabios",
       "/usr/share/seabios/vgabios-ramfb.bin",
       "/vga",
       29184,
       0,
       {vga(0x39, "none", "", "e9923d")}},
      {"seabios",
       "/usr/share/seabios/vgabios-stdvga.bin",
       "/vga",
       39936,
       0x030000,
       {vga(0x4E, "found", "1234:1111", "e91557")}},
      {"seabios",
       "/usr/share/seabios/vgabios-virtio.bin",
       "/vga",
       39936,
       0x030000,
       {vga(0x4E, "found", "1AF4:1050", "e91557")}},
      {"seabios",
       "/usr/share/seabios/vgabios-vmware.bin",
       "/vga",
       39936,
       0x030000,
       {vga(0x4E, "found", "15AD:0405", "e91557")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-e1000.rom",
       "/pci",
       75264,
       0x020000,
       {pxe(0x93, "8086:100E", {0x100E}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-e1000e.rom",
       "/pci",
       75264,
       0x020000,
       {pxe(0x93, "8086:10D3", {0x10D3}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-eepro100.rom",
       "/pci",
       75264,
       0x020000,
       {pxe(0x93, "8086:1229", {0x1229}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-ne2k_pci.rom",
       "/pci",
       74752,
       0x020000,
       {pxe(0x92, "0000:0000", {}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-pcnet.rom",
       "/pci",
       74752,
       0x020000,
       {pxe(0x92, "1022:2000", {0x2000}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-rtl8139.rom",
       "/pci",
       75776,
       0x020000,
       {pxe(0x94, "10EC:8139", {0x8139}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-virtio.rom",
       "/pci",
       75776,
       0x020000,
       {pxe(0x94, "1AF4:1041", {0x1041}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/pxe-vmxnet3.rom",
       "/pci",
       74240,
       0x020000,
       {pxe(0x91, "15AD:07B0", {0x07B0}, true)}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-e1000.rom",
       "/pci",
       249856,
       0x020000,
       {pxe(0x93, "8086:100E", {0x100E}, false), efi(0x12600, 341, "8086:100E")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-e1000e.rom",
       "/pci",
       249856,
       0x020000,
       {pxe(0x93, "8086:10D3", {0x10D3}, false), efi(0x12600, 341, "8086:10D3")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-eepro100.rom",
       "/pci",
       247808,
       0x020000,
       {pxe(0x93, "8086:1229", {0x1229}, false), efi(0x12600, 337, "8086:1229")}},
      // The legacy image names no vendor; the UEFI image names FFF3.
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-ne2k_pci.rom",
       "/pci",
       245760,
       0x020000,
       {pxe(0x92, "0000:0000", {}, false), efi(0x12400, 334, "FFF3:0000")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-pcnet.rom",
       "/pci",
       246272,
       0x020000,
       {pxe(0x92, "1022:2000", {0x2000}, false), efi(0x12400, 335, "1022:2000")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-rtl8139.rom",
       "/pci",
       249856,
       0x020000,
       {pxe(0x94, "10EC:8139", {0x8139}, false), efi(0x12800, 340, "10EC:8139")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-virtio.rom",
       "/pci",
       249344,
       0x020000,
       {pxe(0x94, "1AF4:1041", {0x1041}, false), efi(0x12800, 339, "1AF4:1041")}},
      {"ipxe-qemu",
       "/usr/lib/ipxe/qemu/efi-vmxnet3.rom",
       "/pci",
       243712,
       0x020000,
       {pxe(0x91, "15AD:07B0", {0x07B0}, false), efi(0x12200, 331, "15AD:07B0")}},
      // kvmvapic's words at 0x18 and 0x1A lead past its 9 KB: named, not followed.
      {"qemu-system-data",
       "/usr/share/qemu/kvmvapic.bin",
       "/isa",
       9216,
       0,
       {{0, 0x12, 9216, "past-data", "", 0, true, {}, "", "060e07"}}},
      {"qemu-system-data",
       "/usr/share/qemu/linuxboot.bin",
       "/isa",
       1024,
       0,
       {loader(2, "Linux loader")}},
      {"qemu-system-data",
       "/usr/share/qemu/linuxboot_dma.bin",
       "/isa",
       1536,
       0,
       {loader(3, "Linux loader DMA")}},
      {"qemu-system-data",
       "/usr/share/qemu/multiboot.bin",
       "/isa",
       1024,
       0,
       {loader(2, "multiboot loader")}},
      {"qemu-system-data",
       "/usr/share/qemu/multiboot_dma.bin",
       "/isa",
       1024,
       0,
       {loader(2, "multiboot loader")}},
      {"qemu-system-data", "/usr/share/qemu/pvh.bin", "/isa", 1536, 0, {loader(3, "PVH loader")}},
      // sgabios's word at 0x1A leads to "$PoO", not "$PnP".
      {"qemu-system-data",
       "/usr/share/qemu/sgabios.bin",
       "/isa",
       4096,
       0,
       {{0, 0x08, 4096, "none", "", 0, true, {}, "", "e94c0a"}}},
  };
  return roms;
}

bool have(const RealRom& r) {
  return std::filesystem::exists(r.path);
}

#define NEED_ROM(rom)                                                                            \
  if (!have(rom)) {                                                                              \
    std::fprintf(stderr, "\n*** %s is missing (Debian package %s): SKIPPED ***\n\n", (rom).path, \
                 (rom).package);                                                                 \
    GTEST_SKIP() << (rom).path << " missing: install " << (rom).package;                         \
  }

bool lhasa_available() {
  return std::system("command -v lhasa >/dev/null 2>&1") == 0;
}

json run_json(const CliSandbox& box, const std::vector<std::string>& args) {
  const RunResult r = box.run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out);
}

// The last member of the image's listing.
json last_member(const CliSandbox& box, const std::string& image) {
  return run_json(box, {"--list", "--json", image})["members"].back();
}

class RealRomTest : public ::testing::TestWithParam<RealRom> {};

TEST_P(RealRomTest, RomInfoGivesTheFactsOfItsHeaders) {
  const RealRom& rom = GetParam();
  NEED_ROM(rom);
  CliSandbox box;
  box.write("x.rom", read_file(rom.path));
  const json f = run_json(box, {"--rom-info", "--json", "x.rom"})["rom"];
  EXPECT_EQ(f["size"], rom.size);
  EXPECT_EQ(f["signature"], true);
  EXPECT_EQ(f["legacy_image"], 0);
  EXPECT_EQ(f["walk_note"], nullptr);
  ASSERT_EQ(f["images"].size(), rom.images.size());
  for (std::size_t i = 0; i < rom.images.size(); ++i) {
    const Image& want = rom.images[i];
    const json& img = f["images"][i];
    SCOPED_TRACE("image " + std::to_string(i));
    EXPECT_EQ(img["offset"], want.offset);
    EXPECT_EQ(img["size_byte"], want.size_byte);
    EXPECT_EQ(img["length"], want.length);
    EXPECT_EQ(img["length_in_data"], true);
    EXPECT_EQ(img["sum_holds"], true);  // every image of these packages sums to 0
    EXPECT_EQ(img["legacy"], i == 0);
    const json& pci = img["pci_data"];
    EXPECT_EQ(pci["state"], want.pci_state);
    if (std::string(want.pci_state) == "found") {
      EXPECT_EQ(pci["id"], want.id);
      EXPECT_EQ(pci["class_code"], rom.class_code);
      EXPECT_EQ(pci["code_type"], want.code_type);
      EXPECT_EQ(pci["last_image"], want.last);
      EXPECT_EQ(pci["image_length"], want.length / 512);
      EXPECT_EQ(pci["device_list"], json(want.device_list));
    }
    if (*want.entry) {
      EXPECT_EQ(img["entry"]["bytes"], want.entry);
      EXPECT_EQ(img["efi"], nullptr);
      if (*want.product) {
        EXPECT_EQ(img["pnp"]["state"], "found");
        EXPECT_EQ(img["pnp"]["product"], want.product);
      } else {
        EXPECT_NE(img["pnp"]["state"], "found");
      }
    } else {
      EXPECT_EQ(img["entry"], nullptr);
      EXPECT_EQ(img["efi"]["machine_name"], "x64");
      EXPECT_EQ(img["efi"]["subsystem_name"], "boot-service-driver");
      EXPECT_EQ(img["efi"]["pe_signature"], true);
    }
  }
  const RunResult text = box.run({"--rom-info", "x.rom"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out.rfind("x.rom: " + std::to_string(rom.size) + " bytes, ", 0), 0u) << text.out;
}

TEST_P(RealRomTest, AddedToAGalleryImageItComesBackByteForByte) {
  const RealRom& rom = GetParam();
  NEED_ROM(rom);
  CliSandbox box;
  const std::string name = name_of(rom);
  const Bytes bytes = read_file(rom.path);
  box.write("b.bin", read_file(kGallery));
  box.write(name, bytes);
  const RunResult add = box.run({"b.bin", rom.option, name, "/err"});
  ASSERT_EQ(add.status, 0) << add.out;
  const RunResult check = box.run({"--check", "b.bin"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "b.bin: sound\n");

  // The member as the listing sees it carries the ROM's facts.
  const json m = last_member(box, "b.bin");
  EXPECT_EQ(m["stored_name"], name);
  EXPECT_EQ(m["rom"]["size"], rom.size);
  EXPECT_EQ(m["rom"]["images"].size(), rom.images.size());

  // Extract: a menu when the kind has several members (the slot letter of the listing).
  const std::string item = m["item"];
  const auto open = item.find('[');
  std::string answer;
  json members = run_json(box, {"--list", "--json", "b.bin"})["members"];
  int same_kind = 0;
  for (const json& other : members) same_kind += other["option"] == m["option"] ? 1 : 0;
  if (same_kind > 1) answer = item.substr(open + 1, item.size() - open - 2) + "\n";
  box.run({"b.bin", rom.option, "extract"}, answer + "out.rom\n");
  EXPECT_EQ(box.read("out.rom"), bytes);

  if (!lhasa_available()) {
    std::fprintf(stderr,
                 "\n*** lhasa is not on PATH: the member decode by lhasa is SKIPPED ***\n\n");
    GTEST_SKIP() << "lhasa not installed";
  }
  const Bytes image = box.read("b.bin");
  const std::uint32_t at = m["offset"];
  const std::uint64_t span = m["span"];
  Bytes member(image.begin() + at, image.begin() + static_cast<std::ptrdiff_t>(at + span - 1));
  member.push_back(0);
  box.write("member.lzh", member);
  const std::string command =
      "cd '" + box.dir().string() + "' && lhasa pq member.lzh > by-lhasa.rom";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(box.read("by-lhasa.rom"), bytes);
}

INSTANTIATE_TEST_SUITE_P(DebianPackages, RealRomTest, ::testing::ValuesIn(real_roms()),
                         [](const ::testing::TestParamInfo<RealRom>& param) {
                           std::string n;
                           for (const char c : name_of(param.param)) n += std::isalnum(c) ? c : '_';
                           return n;
                         });

const RealRom& rom_named(const std::string& file) {
  for (const RealRom& r : real_roms()) {
    if (name_of(r) == file) return r;
  }
  throw std::runtime_error(file);
}

TEST(RealRoms, APxeRomsDeviceIdIsChangedInsideAnImage) {
  const RealRom& rom = rom_named("pxe-e1000.rom");
  NEED_ROM(rom);
  CliSandbox box;
  const Bytes original = read_file(rom.path);
  box.write("base.bin", read_file(kGallery));
  box.write("nic.rom", original);
  ASSERT_EQ(box.run({"base.bin", "/pci", "nic.rom", "/err"}).status, 0);
  box.write("b.bin", box.read("base.bin"));

  const RunResult r = box.run({"--rom-set-id", "b.bin", "pci:B", "8086:10D3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tolvan: b.bin: member 9 (PCI ROM[B], nic.rom): IDs 8086:100E -> 8086:10D3 (PCI data "
            "structure at 0x1C); sum byte at 0x125FF: 0xFF -> 0x3A; the legacy image at 0x0 sums "
            "to 0; encoded again: now member 9 (pci:B) at 22830h\n");
  const RunResult check = box.run({"--check", "b.bin"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "b.bin: sound\n");
  const json f = run_json(box, {"--rom-info", "--json", "b.bin", "pci:B"})["rom"];
  EXPECT_EQ(f["id"], "8086:10D3");
  EXPECT_EQ(f["images"][0]["sum_holds"], true);

  // The ROM inside differs from the original in the device ID's low byte and the sum byte.
  box.run({"b.bin", "/pci", "extract"}, "B\nmended.rom\n");
  const Bytes mended = box.read("mended.rom");
  ASSERT_EQ(mended.size(), original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (i == 0x22) {
      EXPECT_EQ(mended[i], 0xD3);
    } else if (i == 0x125FF) {
      EXPECT_EQ(mended[i], 0x3A);
    } else {
      ASSERT_EQ(mended[i], original[i]) << i;
    }
  }

  // The same image as an add of the mended ROM file: the file form gives that ROM.
  box.write("nic.rom", original);
  ASSERT_EQ(box.run({"--rom-set-id", "nic.rom", "8086:10D3"}).status, 0);
  EXPECT_EQ(box.read("nic.rom"), mended);
  CliSandbox again;
  again.write("c.bin", read_file(kGallery));
  again.write("nic.rom", mended);
  ASSERT_EQ(again.run({"c.bin", "/pci", "nic.rom", "/err"}).status, 0);
  EXPECT_EQ(again.read("c.bin"), box.read("b.bin"));
}

TEST(RealRoms, AUefiImageBehindTheLegacyOneKeepsItsIds) {
  const RealRom& rom = rom_named("efi-e1000.rom");
  NEED_ROM(rom);
  CliSandbox box;
  const Bytes original = read_file(rom.path);
  box.write("nic.rom", original);
  const RunResult r = box.run({"--rom-set-id", "nic.rom", "8086:10D3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("tolvan: nic.rom: the efi image at 0x12600 keeps its IDs 8086:100E\n"),
            std::string::npos)
      << r.err;
  const Bytes after = box.read("nic.rom");
  EXPECT_TRUE(std::equal(after.begin() + 0x12600, after.end(), original.begin() + 0x12600));
  const json f = run_json(box, {"--rom-info", "--json", "nic.rom"})["rom"];
  EXPECT_EQ(f["images"][0]["pci_data"]["id"], "8086:10D3");
  EXPECT_EQ(f["images"][1]["pci_data"]["id"], "8086:100E");
  EXPECT_EQ(f["images"][0]["sum_holds"], true);
}

TEST(RealRoms, ABrokenSumIsWarnedOfAndMended) {
  const RealRom& rom = rom_named("kvmvapic.bin");
  NEED_ROM(rom);
  CliSandbox box;
  Bytes broken = read_file(rom.path);
  broken[0x1000] = static_cast<std::uint8_t>(broken[0x1000] + 0x40);
  box.write("b.bin", read_file(kGallery));
  box.write("vapic.rom", broken);
  // "/isa" refuses a ROM whose sum does not hold; "/other" at an ISA slot takes it as it is.
  ASSERT_EQ(box.run({"b.bin", "/other", "40A5:0", "vapic.rom", "/err"}).status, 0);
  const RunResult warned = box.run({"--check", "b.bin"});
  EXPECT_EQ(warned.status, 0);  // a warning, not a fault
  EXPECT_NE(warned.out.find(": member 9 (ISA ROM[2], vapic.rom), no PCI data structure, legacy: "
                            "the legacy image at 0x0: its byte sum is 0x40, not 0; the BIOS may "
                            "skip this ROM (tolvan --rom-fix-sum IMAGE 9 mends it)\n"),
            std::string::npos)
      << warned.out;
  EXPECT_NE(warned.out.find("b.bin: sound, 1 warning\n"), std::string::npos) << warned.out;

  const RunResult fixed = box.run({"--rom-fix-sum", "b.bin", "isa:2"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(box.run({"--check", "b.bin"}).out, "b.bin: sound\n");
  box.run({"b.bin", "/isa", "extract"}, "out.rom\n");
  Bytes expected = broken;
  expected.back() = static_cast<std::uint8_t>(expected.back() - 0x40);
  EXPECT_EQ(box.read("out.rom"), expected);
}

TEST(RealRoms, VgaBiosesWithTheirPciDataPast32KbAreReplacedByIdentity) {
  const RealRom& stdvga = rom_named("vgabios-stdvga.bin");
  const RealRom& vmware = rom_named("vgabios-vmware.bin");
  NEED_ROM(stdvga);
  NEED_ROM(vmware);
  CliSandbox box;
  box.write("b.bin", read_file(kGallery));
  box.write("std.rom", read_file(stdvga.path));
  box.write("vmw.rom", read_file(vmware.path));
  const auto vga_members = [&] {
    std::vector<std::string> names;
    const json listing = run_json(box, {"--list", "--json", "b.bin"});
    for (const json& m : listing["members"]) {
      if (m["option"] == "/vga")
        names.push_back(m["item"].get<std::string>() + " " + m["stored_name"].get<std::string>());
    }
    return names;
  };
  // The PCI data structure of both lies at 0x99DC, past the 32 KB the add compares: the
  // identity is read through the whole ROM, so the same adapter's BIOS replaces the old one.
  ASSERT_EQ(box.run({"b.bin", "/vga", "std.rom", "/vga", "std.rom", "/err"}).status, 0);
  EXPECT_EQ(vga_members(),
            (std::vector<std::string>{"VGA ROM[1] vga11.rom", "VGA ROM[2] std.rom"}));
  ASSERT_EQ(box.run({"b.bin", "/vga", "vmw.rom", "/err"}).status, 0);
  EXPECT_EQ(vga_members(), (std::vector<std::string>{"VGA ROM[1] vga11.rom", "VGA ROM[2] std.rom",
                                                     "VGA ROM[3] vmw.rom"}));
  ASSERT_EQ(box.run({"b.bin", "/vga", "std.rom", "/err"}).status, 0);
  EXPECT_EQ(vga_members(), (std::vector<std::string>{"VGA ROM[1] vga11.rom", "VGA ROM[3] vmw.rom",
                                                     "VGA ROM[2] std.rom"}));
}

}  // namespace
}  // namespace tolvan::testing
