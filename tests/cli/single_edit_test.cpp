// The commands that work on one member without a menu or a prompt: --add, --extract and
// --release. They run the DOS operations, so their image bytes (and extracted files) are
// those of the DOS command line for the same change; choices a DOS menu would ask are
// errors that list them; every change goes through the write guard and --dry-run.
#include <gtest/gtest.h>

#include <functional>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "formats/logo_bitmap.h"

namespace tolvan::testing {
namespace {

// A logo bitmap as "/logo" makes it of a BMP.
Bytes make_logo() {
  return formats::convert_bmp_to_logo(tiny_bmp(), formats::LogoMode::logo, 0).logo;
}

// Two PCI ROMs (a network card in slot A, a RAID controller in slot B), a logo, a group ROM
// and an OEM member; checksums finished.
Bytes two_pci_image() {
  ImagePlan plan = large_image();
  plan.members = {member(0x4086, pci_rom(0x8086, 0x100E, 1), "nic.rom"),
                  member(0x4087, pci_rom(0x9005, 0x0285, 2), "raid.rom"),
                  member(0x4000, make_logo(), "logo.bmp"),
                  member(0x402E, pattern(900, 4), "grp5.bin"),
                  member(0x4012, pattern(300, 5), "oem0.bin")};
  plan.finish = true;
  return build_image(plan);
}

void set_up(const CliSandbox& box) {
  box.write("bios.bin", two_pci_image());
  box.write("raid2.rom", pci_rom(0x9005, 0x0285, 7));  // the RAID controller, a newer ROM
  box.write("sound.rom", pci_rom(0x1102, 0x0002, 8));  // another device
  box.write("logo.bmp", tiny_bmp());
  box.write("isa.rom", isa_rom(9));
  box.write("grp.bin", pattern(1200, 10));
  box.write("store.bin", pattern(3000, 11));
  box.write("raw.bin", pattern(700, 12));
}

struct Same {
  std::string what;
  std::vector<std::string> modern;            // after "--add bios.bin" etc.
  std::vector<std::vector<std::string>> dos;  // DOS runs on bios.bin, in turn
  std::string dos_input;                      // their standard input
};

TEST(SingleEdit, TheImageBytesAreThoseOfTheDosCommandForTheSameChange) {
  const Same cases[] = {
      {"logo", {"--add", "bios.bin", "logo", "logo.bmp"}, {{"/logo", "logo.bmp"}}, ""},
      {"stored",
       {"--add", "bios.bin", "nocompress", "store.bin"},
       {{"/NoCompress", "store.bin"}},
       ""},
      {"load address",
       {"--add", "bios.bin", "other", "raw.bin", "--load", "4046:0"},
       {{"/other", "4046:0", "raw.bin"}},
       ""},
      {"load address in the kind",
       {"--add", "bios.bin", "other:4046", "raw.bin"},
       {{"/other", "4046:0", "raw.bin"}},
       ""},
      {"ISA address",
       {"--add", "bios.bin", "isa", "isa.rom", "--isa", "C800:0"},
       {{"/isa", "isa.rom", "C800:0"}},
       ""},
      {"ISA without address", {"--add", "bios.bin", "isa", "isa.rom"}, {{"/isa", "isa.rom"}}, ""},
      {"group",
       {"--add", "bios.bin", "group", "grp.bin", "--group", "5"},
       {{"/group5", "grp.bin"}},
       ""},
      {"group in the kind",
       {"--add", "bios.bin", "group:5", "grp.bin"},
       {{"/group5", "grp.bin"}},
       ""},
      // The same device in slot B: the DOS identity rule replaces it there.
      {"slot of the same device",
       {"--add", "bios.bin", "pci", "raid2.rom", "--slot", "B"},
       {{"/pci", "raid2.rom"}},
       ""},
      {"slot in the kind",
       {"--add", "bios.bin", "pci:b", "raid2.rom"},
       {{"/pci", "raid2.rom"}},
       ""},
      // Another device into slot B: what "/pci release" (slot B) and then the add do.
      {"slot of another device",
       {"--add", "bios.bin", "pci", "sound.rom", "--slot", "B"},
       {{"/pci", "release"}, {"/pci", "sound.rom"}},
       "B\n"},
      {"release by slot", {"--release", "bios.bin", "pci:B"}, {{"/pci", "release"}}, "B\n"},
      {"release by kind", {"--release", "bios.bin", "logo"}, {{"/logo", "release"}}, ""},
      {"release by index", {"--release", "bios.bin", "4"}, {{"/group5", "release"}}, ""},
      {"release by stored name", {"--release", "bios.bin", "oem0.bin"}, {{"/oem0", "release"}}, ""},
  };
  for (const Same& c : cases) {
    CliSandbox modern;
    set_up(modern);
    const RunResult m = modern.run(c.modern);
    ASSERT_EQ(m.status, 0) << c.what << "\n" << m.err;
    EXPECT_EQ(m.out, "") << c.what;

    CliSandbox dos;
    set_up(dos);
    std::string input = c.dos_input;
    for (std::vector<std::string> args : c.dos) {
      args.insert(args.begin(), "bios.bin");
      args.push_back("/err");
      const RunResult d = dos.run(args, input);
      ASSERT_EQ(d.status, 0) << c.what << "\n" << d.out;
      input.clear();
    }
    EXPECT_TRUE(modern.read("bios.bin") == dos.read("bios.bin")) << c.what;
    // Its work files stay in a private folder: nothing is left beside the image.
    EXPECT_EQ(modern.files().size(), 8u) << c.what << ::testing::PrintToString(modern.files());
  }
}

TEST(SingleEdit, ExtractWritesTheFileOfTheDosExtract) {
  const struct {
    std::string member;  // --extract bios.bin MEMBER
    std::vector<std::string> dos;
    std::string dos_input;  // menu answer and file name
  } cases[] = {
      {"pci:B", {"/pci", "extract"}, "B\nout.bin\n"},
      {"logo", {"/logo", "extract"}, "out.bin\n"},  // a logo comes out as a BMP
      {"grp5.bin", {"/group5", "extract"}, "out.bin\n"},
  };
  for (const auto& c : cases) {
    CliSandbox dos;
    set_up(dos);
    std::vector<std::string> args = {"bios.bin"};
    args.insert(args.end(), c.dos.begin(), c.dos.end());
    ASSERT_EQ(dos.run(args, c.dos_input).status, 0) << c.member;
    const Bytes expected = dos.read("out.bin");

    CliSandbox modern;
    set_up(modern);
    const Bytes image = modern.read("bios.bin");
    const RunResult to_file = modern.run({"--extract", "bios.bin", c.member, "-o", "out.bin"});
    ASSERT_EQ(to_file.status, 0) << c.member << "\n" << to_file.err;
    EXPECT_TRUE(modern.read("out.bin") == expected) << c.member;
    const RunResult to_stdout = modern.run({"--extract", "bios.bin", c.member, "-o", "-"});
    ASSERT_EQ(to_stdout.status, 0) << c.member << "\n" << to_stdout.err;
    EXPECT_TRUE(Bytes(to_stdout.out.begin(), to_stdout.out.end()) == expected) << c.member;
    EXPECT_TRUE(modern.read("bios.bin") == image) << c.member;
  }
}

TEST(SingleEdit, AScriptWorksWithoutStandardInput) {
  // Replace the PCI ROM in slot B, take the logo out on standard output, release the group
  // ROM: no question asked, standard input empty.
  CliSandbox box;
  set_up(box);
  EXPECT_EQ(box.run({"--add", "bios.bin", "pci", "raid2.rom", "--slot", "B", "-q"}).status, 0);
  const RunResult logo = box.run({"--extract", "-q", "bios.bin", "logo", "-o", "-"});
  EXPECT_EQ(logo.status, 0) << logo.err;
  EXPECT_EQ(logo.out.substr(0, 2), "BM");
  EXPECT_EQ(logo.err, "");
  EXPECT_EQ(box.run({"--release", "bios.bin", "group:5", "-q"}).status, 0);
  const std::vector<Component> after = components_of(box.read("bios.bin"));
  std::vector<std::string> names;
  for (const Component& c : after) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"nic.rom", "logo.bmp", "oem0.bin", "raid2.rom"}));
  EXPECT_EQ(after.back().segment, 0x4087);
  EXPECT_EQ(box.run({"--check", "bios.bin"}).status, 0);
}

TEST(SingleEdit, AChoiceAMenuWouldAskIsAnErrorThatListsIt) {
  CliSandbox box;
  set_up(box);
  const Bytes image = box.read("bios.bin");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--release", "bios.bin", "pci"},
       1,
       "tolvan: bios.bin: two PCI ROMs: pci:A nic.rom, pci:B raid.rom; name one\n"},
      {{"--extract", "bios.bin", "pci", "-o", "x.rom"}, 1, "two PCI ROMs: pci:A nic.rom"},
      {{"--release", "bios.bin", "pci:C"}, 1, "no member is pci:C"},
      {{"--release", "bios.bin", "0"}, 1, "the System BIOS member"},
      {{"--add", "bios.bin", "pci", "sound.rom", "--slot", "AA"}, 2, "PCI slots are A to Z"},
      {{"--add", "bios.bin", "vga", "sound.rom", "--slot", "7"}, 2, "VGA slots are 1 to 6"},
      {{"--add", "bios.bin", "pci:A", "sound.rom", "--slot", "B"}, 2, "name two places"},
      {{"--add", "bios.bin", "isa", "isa.rom", "--slot", "A"}, 2, "give --isa SEG:OFF"},
      {{"--add", "bios.bin", "logo", "logo.bmp", "--slot", "A"}, 2, "--slot is for the vga"},
      {{"--add", "bios.bin", "pci", "sound.rom", "--stored"}, 2, "option ROMs are not stored"},
      {{"--add", "bios.bin", "other", "raw.bin"}, 2, "needs its load address"},
      {{"--add", "bios.bin", "group:28", "grp.bin"}, 2, "group numbers are 0 to 27"},
      {{"--add", "bios.bin", "frob", "raw.bin"}, 2, "frob is no component kind"},
      {{"--add", "bios.bin", "btvga", "raw.bin"}, 2, "no member of the chain"},
      {{"--add", "bios.bin", "oem1", "-"}, 2, "needs its stored name: --name NAME"},
      {{"--add", "bios.bin", "oem1", "missing.bin"}, 3, "cannot read missing.bin"},
      {{"--add", "bios.bin", "pci", "raw.bin"}, 1, "CAUTION: raw.bin file is not BIOS ROM"},
      {{"--extract", "bios.bin", "pci:A", "-o", "bios.bin"}, 2, "bios.bin is the image"},
      {{"--extract", "bios.bin", "pci:A"}, 0, ""},  // nic.rom, the stored name
      {{"--extract", "bios.bin", "pci:A"}, 1, "nic.rom exists; name it with -o nic.rom"},
      {{"--dry-run", "--list", "bios.bin"}, 2, "--dry-run takes DOS commands"},
  };
  for (const auto& c : cases) {
    const RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << ::testing::PrintToString(c.args) << "\n"
                                                        << r.err;
    EXPECT_TRUE(box.read("bios.bin") == image) << ::testing::PrintToString(c.args);
  }
}

TEST(SingleEdit, StandardInputAndOutputStandForFiles) {
  CliSandbox box;
  set_up(box);
  const Bytes rom = box.read("raid2.rom");
  // A component from standard input, named by --name: the bytes of the add of the file.
  const RunResult piped = box.run({"--add", "bios.bin", "pci", "-", "--name", "raid2.rom"},
                                  std::string(rom.begin(), rom.end()));
  ASSERT_EQ(piped.status, 0) << piped.err;
  CliSandbox dos;
  set_up(dos);
  ASSERT_EQ(dos.run({"bios.bin", "/pci", "raid2.rom"}).status, 0);
  EXPECT_TRUE(box.read("bios.bin") == dos.read("bios.bin"));

  // An image from standard input, the result on standard output (a filter), or to --output.
  box.write("bios.bin", two_pci_image());
  const Bytes image = box.read("bios.bin");
  const std::string in(image.begin(), image.end());
  const RunResult filtered = box.run({"--release", "-", "logo"}, in);
  ASSERT_EQ(filtered.status, 0) << filtered.err;
  CliSandbox released;
  set_up(released);
  ASSERT_EQ(released.run({"--release", "bios.bin", "logo", "-o", "new.bin"}).status, 0);
  EXPECT_TRUE(released.read("bios.bin") == image);  // --output: the image stays as it was
  EXPECT_TRUE(Bytes(filtered.out.begin(), filtered.out.end()) == released.read("new.bin"));

  // A dry run of DOS commands on an image from standard input.
  const RunResult dry = box.run({"--dry-run", "-", "/logo", "release"}, in);
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find("Members removed:\n  LOGO BitMap"), std::string::npos) << dry.out;
  const RunResult listed = box.run({"--list", "--json", "-"}, in);
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("\"path\": \"-\""), std::string::npos);
  // Standard input is read once.
  EXPECT_EQ(box.run({"--add", "-", "oem1", "-", "--name", "x"}, in).status, 2);
  // A report or a repack to standard output; "-" is no longer a file named "-".
  const RunResult page = box.run({"--report", "bios.bin", "--output", "-"});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
  ASSERT_EQ(box.run({"--unpack", "bios.bin", "dir"}).status, 0);
  const RunResult repacked = box.run({"--repack", "bios.bin", "dir", "--output", "-"});
  EXPECT_EQ(repacked.status, 0) << repacked.err;
  EXPECT_TRUE(Bytes(repacked.out.begin(), repacked.out.end()) == image);
  EXPECT_FALSE(box.exists("-"));
}

TEST(SingleEdit, DryRunShowsTheChangeAndWritesNothing) {
  CliSandbox box;
  set_up(box);
  const auto before = box.files();
  const Bytes image = box.read("bios.bin");
  const RunResult add = box.run({"--dry-run", "--add", "bios.bin", "pci:B", "sound.rom"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_NE(add.out.find("== Dry run: nothing was written =="), std::string::npos);
  EXPECT_NE(add.out.find("Members replaced:\n  PCI ROM[B] (4087:0000) \"raid.rom\""),
            std::string::npos)
      << add.out;
  const RunResult extract = box.run({"--dry-run", "--extract", "bios.bin", "logo", "-o", "l.bmp"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_NE(extract.out.find("Files an extract would write:\n  l.bmp\n"), std::string::npos);
  const RunResult release = box.run({"--dry-run", "--release", "bios.bin", "pci:A"});
  EXPECT_NE(release.out.find("Members removed:\n  PCI ROM[A]"), std::string::npos);
  // The status is the real run's.
  EXPECT_EQ(box.run({"--dry-run", "--add", "bios.bin", "pci", "raw.bin"}).status, 1);
  EXPECT_TRUE(box.read("bios.bin") == image);
  EXPECT_EQ(box.files(), before);
}

TEST(SingleEdit, VerbosityAndWarnings) {
  CliSandbox box;
  set_up(box);
  box.write("logo.png", bytes_of("\x89PNG\r\n\x1a\n not a bitmap at all"));
  const RunResult normal = box.run({"--add", "bios.bin", "pci:B", "sound.rom"});
  EXPECT_EQ(normal.err,
            "tolvan: replaced PCI ROM[B] (4087:0000) \"raid.rom\" at 0x20423, 1060 bytes\n"
            "tolvan:     by PCI ROM[B] (4087:0000) \"sound.rom\" at 0x20983, 1061 bytes\n"
            "tolvan: 279128 bytes left in the compressed area\n")
      << normal.err;
  const RunResult verbose = box.run({"--add", "bios.bin", "oem1", "raw.bin", "-v"});
  EXPECT_NE(verbose.err.find("tolvan: Adding raw.bin "), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("tolvan: bios.bin written"), std::string::npos) << verbose.err;
  // A picture that is no BMP goes into the logo as the DOS add puts it, with a warning.
  const RunResult png = box.run({"--add", "bios.bin", "logo", "logo.png"});
  EXPECT_EQ(png.status, 0);
  EXPECT_NE(png.err.find("tolvan: warning: logo.png is neither a BMP, nor a logo bitmap"),
            std::string::npos)
      << png.err;
  EXPECT_EQ(box.run({"--check", "bios.bin"}).status, 0);
  EXPECT_NE(box.run({"--check", "bios.bin"}).out.find("holds no logo bitmap"), std::string::npos);
  // -q: errors only.
  EXPECT_EQ(box.run({"--release", "bios.bin", "oem1", "-q"}).err, "");
  EXPECT_NE(box.run({"--release", "bios.bin", "oem1", "-q"}).err.find("no member is oem1"),
            std::string::npos);
}

TEST(SingleEdit, BothInterfacesWarnWhereTheDosToolIsSilent) {
  CliSandbox box;
  ImagePlan plan = normal_image();  // checksums not finished: the image has two faults
  plan.members = {member(0x4012, pattern(300, 5), "oem0.bin")};
  box.write("bios.bin", build_image(plan));
  ASSERT_NE(box.run({"--check", "bios.bin"}).out.find("bios.bin: 2 faults"), std::string::npos);
  box.write("logo.png", bytes_of("\x89PNG\r\n\x1a\n not a bitmap at all"));
  box.write("raw.bin", pattern(700, 12));
  const std::string had = "bios.bin already had 2 faults; see tolvan --check bios.bin\n";

  // DOS: once per run on standard error, whatever the number of commands; standard output
  // as it always was.
  const RunResult dos = box.run({"bios.bin", "/oem1", "raw.bin", "/logo", "logo.png"});
  EXPECT_EQ(dos.status, 0);
  EXPECT_EQ(dos.out.find("fault"), std::string::npos) << dos.out;
  EXPECT_EQ(dos.out.find("ORBM"), std::string::npos) << dos.out;
  EXPECT_EQ(dos.err,
            had +
                "logo.png is neither a BMP, nor a logo bitmap (\"ORBM\"), nor a member: it goes "
                "in as it is, and a board shows no logo from it; convert the picture into a BMP "
                "of 16 or 256 colours, which the add turns into a logo bitmap\n");
  // The finish mended the sums: the image has no faults now, and says nothing.
  EXPECT_EQ(box.run({"bios.bin", "/oem2", "raw.bin"}).err, "");

  box.write("bios.bin", build_image(plan));
  const RunResult modern = box.run({"--release", "bios.bin", "oem0"});
  EXPECT_EQ(modern.status, 0);
  EXPECT_EQ(modern.err.find("tolvan: warning: " + had), 0u) << modern.err;
  box.write("bios.bin", build_image(plan));
  EXPECT_EQ(box.run({"--release", "bios.bin", "oem0", "-q"}).err, "");
}

}  // namespace
}  // namespace tolvan::testing
