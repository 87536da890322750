// --rom-info, --rom-set-id and --rom-fix-sum through the built tool: the two forms of each, a
// ROM file mended in place, a member mended into the very image an add of the mended ROM
// gives, the dry runs that write nothing, and every refusal with the image or file as it was.
// And the add's identity comparison for a ROM whose PCI data structure lies past 32 KB.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "platform/format.h"
#include "unit/formats/rom_fixtures.h"

namespace tolvan::testing {
namespace {

using nlohmann::json;

// The base for the adds and for the tests that later expect "--check" to answer "sound". The
// finish flag is the only thing set beyond the plain normal_image plan.
Bytes sound_image() {
  ImagePlan plan = normal_image();
  plan.finish = true;
  return build_image(plan);
}

// A 4096-byte ROM (8 blocks of 512) with the IDs 8086:100E and its PCI data structure at 0x40, so
// the device ID's low byte sits at 0x46 and the last byte at 0xFFF. With sum_zero false its byte
// sum is 0x25 instead of 0, which is why the tests below subtract 0x25 from the byte that takes
// the correction.
Bytes nic_rom(bool sum_zero = true) {
  LegacyPlan p;
  p.blocks = 8;
  p.revision = 3;
  p.structure_length = 0x1C;
  p.device_list_at = 0x40;
  p.device_list = {0x100E};
  p.pnp_at = 0xC0;
  p.sum_zero = sum_zero;
  return legacy_rom(p);
}

// The image an add command of `rom` (under `name`) makes of a sound image in a sandbox of
// its own.
Bytes added(const std::vector<std::string>& command, const std::string& name, const Bytes& rom) {
  CliSandbox box;
  box.write("c.bin", sound_image());
  box.write(name, rom);
  std::vector<std::string> args = {"c.bin"};
  args.insert(args.end(), command.begin(), command.end());
  // "/err" makes a failed command show in the exit status. Without it a failed add could end with
  // 0, and the callers would compare against an image that was not changed.
  args.push_back("/err");
  const RunResult r = box.run(args);
  EXPECT_EQ(r.status, 0) << r.out;
  return box.read("c.bin");
}

// The ROM as the formats mend gives it, to compare the commands with.
Bytes mended_id(const Bytes& rom, std::uint16_t vendor, std::uint16_t device) {
  // The expected ROM comes from the tool's own file form, so the member tests prove only that both
  // forms agree. The exact bytes of the file form are pinned in ARomFileIsMendedInPlace.
  CliSandbox box;
  box.write("x.rom", rom);
  const RunResult r =
      box.run({"--rom-set-id", "x.rom", platform::format("%04X:%04X", vendor, device)});
  EXPECT_EQ(r.status, 0) << r.err;
  return box.read("x.rom");
}

// One operand fewer means the ROM file form, one more means image and member. For "--rom-set-id",
// two operands are file and ID, three are image, member and ID, so "x.rom 80861000" fails on the
// ID and not on a missing member. Usage errors end with 2, an unreadable file with 3.
TEST(RomCommands, TheFormsAreToldApartByTheOperandCount) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } cases[] = {
      {{"--rom-info"}, 2, "tolvan: missing operand"},
      {{"--rom-info", "b.bin", "1", "x"}, 2, "tolvan: unexpected argument x"},
      {{"--rom-info", "--sum-byte", "1", "x.rom"},
       2,
       "tolvan: unknown option --sum-byte for --rom-info"},
      {{"--rom-set-id", "x.rom"}, 2, "tolvan: missing operand"},
      {{"--rom-set-id", "x.rom", "80861000"},
       2,
       "tolvan: 80861000 is no VENDOR:DEVICE ID: four hexadecimal digits each, such as 8086:10D3"},
      {{"--rom-set-id", "b.bin", "1", "8086:10D"},
       2,
       "tolvan: 8086:10D is no VENDOR:DEVICE ID: four hexadecimal digits each, such as 8086:10D3"},
      {{"--rom-set-id", "b.bin", "1", "8086:10D3", "more"}, 2, "tolvan: unexpected argument more"},
      {{"--rom-fix-sum", "--sum-byte", "12h", "x.rom"},
       2,
       "tolvan: --sum-byte needs an offset: 0x and hexadecimal digits, or decimal digits"},
      {{"--rom-fix-sum", "x.rom", "1", "2"}, 2, "tolvan: unexpected argument 2"},
      {{"--rom-fix-sum", "missing.rom"},
       3,
       "tolvan: cannot read missing.rom: no such file, or not permitted"},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    // The ROM's sum is deliberately wrong. With a sum of 0 a "--rom-fix-sum" that ran in spite of
    // the bad arguments would have nothing to change, and the comparison below would not notice
    // it.
    box.write("x.rom", nic_rom(false));
    box.write("b.bin", sound_image());
    std::vector<std::string> args = c.args;
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    // Only the first line is compared, so text after the error message does not matter here.
    // Without a line break find gives npos and the whole text is taken.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_EQ(box.read("x.rom"), nic_rom(false));
    EXPECT_EQ(box.read("b.bin"), sound_image());
  }
}

TEST(RomCommands, ARomFileIsMendedInPlace) {
  CliSandbox box;
  const Bytes rom = nic_rom();
  box.write("nic.rom", rom);

  // A dry run lists the bytes it would change and writes nothing.
  const RunResult dry = box.run({"--rom-set-id", "--dry-run", "nic.rom", "8086:10D3"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const std::uint8_t last = rom[4095];
  // The sum has to stay 0, so the last byte gives back what the ID byte gains. 0x0E -> 0xD3 adds
  // 0xC5, and the last byte drops by 0xC5 modulo 256; the cast does the wrap.
  const std::uint8_t new_last = static_cast<std::uint8_t>(last + 0x0E - 0xD3);
  // The changed bytes go to stdout and the summary to stderr. The high byte of the device ID is
  // 0x10 before and after, so it is not listed.
  EXPECT_EQ(dry.out, platform::format("0x46: 0E -> D3\n0xFFF: %02X -> %02X\n", last, new_last));
  EXPECT_EQ(dry.err,
            platform::format("tolvan: nic.rom: IDs 8086:100E -> 8086:10D3 (PCI data structure "
                             "at 0x40); sum byte at 0xFFF: 0x%02X -> 0x%02X; the legacy image "
                             "at 0x0 sums to 0 (dry run: nothing written)\n",
                             last, new_last));
  EXPECT_EQ(box.read("nic.rom"), rom);

  // The ID is given in lower case here and must work like the upper-case form. A real run prints
  // no byte list, unlike the dry run.
  const RunResult set = box.run({"--rom-set-id", "nic.rom", "8086:10d3"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "");
  // Exactly two bytes may differ. The device list of the ROM still holds 0x100E afterwards, as
  // only the ID in the PCI data structure is rewritten.
  Bytes expected = rom;
  expected[0x46] = 0xD3;
  expected[4095] = new_last;
  EXPECT_EQ(box.read("nic.rom"), expected);
  EXPECT_EQ(box.files(), (std::vector<std::string>{"nic.rom"}));  // no temporary left

  // Nothing left to do: said so, nothing written.
  const RunResult again = box.run({"--rom-set-id", "nic.rom", "8086:10D3"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.err.find("nic.rom: nothing to change"), std::string::npos) << again.err;

  // The sum through a byte of one's choice.
  box.write("bad.rom", nic_rom(false));
  const RunResult fix = box.run({"--rom-fix-sum", "--sum-byte", "0x800", "bad.rom"});
  EXPECT_EQ(fix.status, 0) << fix.err;
  Bytes fixed = nic_rom(false);
  // The chosen byte takes the whole correction of 0x25, and the last byte, which would take it by
  // default, stays as it was.
  fixed[0x800] = static_cast<std::uint8_t>(fixed[0x800] - 0x25);
  EXPECT_EQ(box.read("bad.rom"), fixed);
}

// Each case adds the original ROM, mends the member in the image, and compares the whole image
// with one where the mended ROM was added from the start. That covers the packed data, the
// member's header and the image's sums at once, without spelling out any of them.
TEST(RomCommands, AMemberMendedIsTheMemberAnAddOfTheMendedRomMakes) {
  const Bytes rom = nic_rom();
  const struct {
    const char* what;
    std::vector<std::string> add;  // the add that placed the original
    std::vector<std::string> mend;
    Bytes mended;  // the ROM the member must hold afterwards
  } cases[] = {
      {"PCI ROM, new IDs",
       {"/pci", "nic.rom"},
       {"--rom-set-id", "b.bin", "pci:A", "10EC:8139"},
       mended_id(rom, 0x10EC, 0x8139)},
      {"ISA ROM with its address",
       {"/isa", "nic.rom", "C800:0"},
       {"--rom-set-id", "b.bin", "isa:A", "10EC:8139"},
       mended_id(rom, 0x10EC, 0x8139)},
      {"VGA ROM named by its stored name",
       {"/vga", "nic.rom"},
       {"--rom-set-id", "b.bin", "nic.rom", "1234:1111"},
       mended_id(rom, 0x1234, 0x1111)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CliSandbox box;
    box.write("b.bin", added(c.add, "nic.rom", rom));
    const RunResult r = box.run(c.mend);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> again = c.add;
    // The same add command is repeated, so details such as the ISA ROM's load address C800:0 must
    // have survived the mend for the images to match.
    EXPECT_EQ(box.read("b.bin"), added(again, "nic.rom", c.mended));
    const RunResult check = box.run({"--check", "b.bin"});
    EXPECT_EQ(check.out, "b.bin: sound\n");
  }

  // A sum that does not hold: warned of, then mended into the add of the mended ROM.
  CliSandbox box;
  const Bytes bad = nic_rom(false);
  box.write("b.bin", added({"/pci", "nic.rom"}, "nic.rom", bad));
  const RunResult warned = box.run({"--check", "--json", "b.bin"});
  // A ROM sum that does not hold is a warning and not a fault: the status stays 0 and "sound"
  // stays true, so a test for it has to look into the warnings.
  EXPECT_EQ(warned.status, 0);
  const json doc = json::parse(warned.out);
  EXPECT_EQ(doc["sound"], true);
  ASSERT_EQ(doc["warnings"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0]["kind"], "rom-sum");
  ASSERT_EQ(box.run({"--rom-fix-sum", "b.bin", "1"}).status, 0);
  Bytes fixed = bad;
  // No "--sum-byte" was given, so the last byte takes the correction.
  fixed.back() = static_cast<std::uint8_t>(fixed.back() - 0x25);
  EXPECT_EQ(box.read("b.bin"), added({"/pci", "nic.rom"}, "nic.rom", fixed));
  EXPECT_EQ(json::parse(box.run({"--check", "--json", "b.bin"}).out)["warnings"].size(), 0u);
}

TEST(RomCommands, AMemberDryRunShowsTheChangeAndWritesNothing) {
  CliSandbox box;
  const Bytes image = added({"/pci", "nic.rom"}, "nic.rom", nic_rom());
  box.write("b.bin", image);
  const RunResult r =
      box.run({"--rom-fix-sum", "--dry-run", "--sum-byte", "0x900", "b.bin", "pci:A"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The sum is already 0, so the byte at 0x900 is shown with the same value on both sides. The
  // message then ends with "the image is unchanged" and not with the dry run note.
  EXPECT_EQ(r.err,
            "tolvan: b.bin: member 1 (PCI ROM[A], nic.rom): nothing to change (sum byte at "
            "0x900: " +
                platform::format("0x%02X -> 0x%02X", nic_rom()[0x900], nic_rom()[0x900]) +
                "; the legacy image at 0x0 sums to 0); the image is unchanged\n");

  const RunResult set = box.run({"--rom-set-id", "--dry-run", "b.bin", "pci:A", "8086:10D3"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.err.find("(dry run: nothing written)"), std::string::npos) << set.err;
  EXPECT_NE(set.out.find("nic.rom"), std::string::npos) << set.out;  // the change report
  EXPECT_EQ(box.read("b.bin"), image);
  EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin"}));
}

TEST(RomCommands, MembersThatCannotBeMendedAreRefusedWithTheReason) {
  LegacyPlan plain;
  // A ROM without a PCI data structure: the pointer at 0x18 is 0, so there are no IDs to set
  // although the ROM itself starts properly.
  plain.pci_at = 0;
  ImagePlan plan = normal_image();
  // Members count from 1 in chain order. The segments 0x4086 and 0x4087 are the slots pci:A and
  // pci:B, so pci:B is member 3.
  plan.members = {member(0x4000, bytes_of("BM logo"), "logo.bmp"),
                  member(0x4086, legacy_rom(plain), "isa-style.rom"),
                  member(0x4087, bytes_of("no rom"), "raw.bin")};
  plan.finish = true;
  const Bytes image = build_image(plan);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--rom-info", "b.bin", "logo"},
       "tolvan: b.bin: member 1 (LOGO BitMap) is not an option ROM\n"},
      {{"--rom-fix-sum", "b.bin", "pci:B"},
       "tolvan: b.bin: member 3 (PCI ROM[B]) holds no option ROM: its data does not start 55 AA\n"},
      {{"--rom-set-id", "b.bin", "pci:A", "8086:10D3"},
       "tolvan: b.bin: member 2 (PCI ROM[A], isa-style.rom): not changed: it has no PCI data "
       "structure (the pointer at 0x18 is 0)\n"},
      {{"--rom-info", "b.bin", "pci:Z"},
       "tolvan: b.bin: no member is pci:Z: the image's PCI ROMs: pci:A isa-style.rom, pci:B "
       "raw.bin\n"},
      {{"--rom-fix-sum", "b.bin", "7"},
       "tolvan: b.bin: no member 7: the chain's members are 1 to 3\n"},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image);
    const RunResult r = box.run(c.args);
    // The command line is well formed in each case and the image can be read, so the status is 1
    // and not 2 or 3.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

TEST(AddIdentity, AVgaBiosWhosePciDataLiesPast32KbReplacesTheSameAdaptersBios) {
  // 40 KB VGA BIOSes with their PCI data structure at 0x9000, as many real ones have it.
  const auto vga_bios = [](std::uint16_t device, std::uint8_t seed) {
    // 80 blocks of 512 bytes are 0xA000, which leaves room for the structure at 0x9000. The seed
    // makes the bodies differ, so two ROMs with the same device ID can be matched only by their
    // identity and not by equal contents.
    Bytes rom = pattern(80 * 512, seed);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 80;
    // 0x9000 is above 0x7FFF, so the pointer must be read as an unsigned 16-bit value, and enough
    // of the ROM must be looked at to reach it.
    put_u16(rom, 0x18, 0x9000);
    put_text(rom, 0x9000, "PCIR");
    put_u16(rom, 0x9004, 0x1234);
    put_u16(rom, 0x9006, device);
    rom[0x900E] = 0x00;
    rom[0x900F] = 0x03;
    return rom;
  };
  CliSandbox box;
  box.write("b.bin", sound_image());
  box.write("old.rom", vga_bios(0x1111, 1));
  box.write("new.rom", vga_bios(0x1111, 2));
  box.write("other.rom", vga_bios(0x2222, 3));
  // Both adds run in one command line, so the second one must find the member that the first has
  // just placed, before any new run reads the image again.
  ASSERT_EQ(box.run({"b.bin", "/vga", "old.rom", "/vga", "new.rom", "/err"}).status, 0);
  std::vector<Component> found = components_of(box.read("b.bin"));
  ASSERT_EQ(found.size(), 1u);  // replaced: the second add found the first one's identity
  EXPECT_EQ(found[0].name, "new.rom");
  // The replacement takes over the segment of the ROM it replaces. 0x4081 below is the next slot,
  // used because 1234:2222 matches no member.
  EXPECT_EQ(found[0].segment, 0x4080);
  ASSERT_EQ(box.run({"b.bin", "/vga", "other.rom", "/err"}).status, 0);
  found = components_of(box.read("b.bin"));
  ASSERT_EQ(found.size(), 2u);  // another adapter: a slot of its own
  EXPECT_EQ(found[1].segment, 0x4081);
}

}  // namespace
}  // namespace tolvan::testing
