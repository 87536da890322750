// Exit statuses under "/err": a command that did nothing of what it was asked is a failure of
// its option code, so the run ends with status 1 and the report names it. Without "/err"
// the same run ends with status 0 and prints the same, without the report.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

// Runs a table of command lines, each twice in a fresh folder, with and without "/err". Each row
// gives the image, options, standard input and expected text; the loop puts the banner before that
// text and, under "/err", the report after it. Output is compared whole, so a stray or missing
// newline fails the case. Image bytes and folder contents must also come out unchanged.
const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";

// The data is derived from the name ("a.rom" holds "rom a.rom"), so members with different names
// differ in content.
MemberPlan member(std::uint16_t segment, const std::string& name) {
  return {.segment = segment, .name = name, .data = bytes_of("rom " + name)};
}

// Smallest option ROM: signature 55 AA, then the length in 512-byte blocks, so rom[2] must change
// along with the size.
Bytes vga_rom() {
  Bytes rom(512, 0x3C);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 1;
  return rom;
}

TEST(ErrStatus, CommandsThatDidNothingFailUnderErr) {
  ImagePlan two_pci = normal_image();
  // These segments appear in the menu as slots A and C; 0x4087 between them stays empty, which
  // makes "B" the free-slot choice.
  two_pci.members = {member(0x4086, "a.rom"), member(0x4088, "c.rom")};
  const Bytes normal = build_image(normal_image());
  const Bytes with_pci = build_image(two_pci);
  const Bytes large = build_image(large_image());  // large layout, no boot-block marker
  // The prompt has no newline and piped input is not echoed, so whatever is printed next follows
  // the colon directly.
  const std::string menu = "PCI ROM - - - [A] : a.rom\nPCI ROM - - - [C] : c.rom\nEnter a choice:";

  const struct {
    const char* what;
    const Bytes& image;
    std::vector<std::string> command;
    // "\n" is an empty answer, while "" means the input has already ended.
    std::string input;
    std::string out;         // after the banner, without the report
    std::string short_name;  // named by the report
  } cases[] = {
      {"bad /other address",
       normal,
       {"/other", "80G0:0", "v.rom"},
       "",
       "Input parameter 80G0:0 error.",
       "Other"},
      {"bad /isa address",
       normal,
       {"/isa", "v.rom", "C8Z0"},
       "",
       "Input parameter C8Z0 error.",
       "ISA"},
      {"group number 30",
       normal,
       {"/group30", "v.rom"},
       "",
       "Input parameter /group30 error.",
       "GROUP"},
      {"group number -1",
       normal,
       {"/group-1", "v.rom"},
       "",
       "Input parameter /group-1 error.",
       "GROUP"},
      {"release of a missing logo",
       normal,
       {"/logo", "release"},
       "",
       "Can't found [Logo] ROM...\n\n",
       "Logo"},
      {"extract of a missing group",
       normal,
       {"/group3", "extract"},
       "\n",
       "Can't found [GROUP3] ROM...\n\n",
       "GROUP"},
      {"extract of a missing PCI ROM",
       normal,
       {"/pci", "extract"},
       "\n",
       "Can't found [PCI] ROM...\n\n",
       "PCI"},
      {"menu choice of a free slot",
       with_pci,
       {"/pci", "release"},
       "B\n",
       menu + "Can't found [PCI] ROM...\n\n",
       "PCI"},
      {"invalid menu choice", with_pci, {"/pci", "release"}, "1\n", menu, "PCI"},
      {"empty menu choice", with_pci, {"/pci", "release"}, "\n", menu, "PCI"},
      {"menu at the end of the input", with_pci, {"/pci", "extract"}, "", menu, "PCI"},
      {"/btvga without the marker", large, {"/btvga", "v.rom"}, "", "", ""},
      {"/btvga without the large layout", normal, {"/btvga", "v.rom"}, "", "", ""},
  };
  for (const auto& c : cases) {
    for (const bool err : {true, false}) {
      CliSandbox box;
      box.write("b.bin", c.image);
      // Written even for rows that never name it, so one expected file list fits every case.
      box.write("v.rom", vga_rom());
      std::vector<std::string> args = {"b.bin"};
      args.insert(args.end(), c.command.begin(), c.command.end());
      if (err) args.push_back("/err");
      const RunResult r = box.run(args, c.input);
      // An empty short name leaves two spaces after "Combine", as the "/btvga" rows expect.
      const std::string report =
          err ? "\n!!! Combine " + c.short_name + " have some error.\n" : std::string();
      EXPECT_EQ(r.status, err ? 1 : 0) << c.what << (err ? " /err" : "");
      EXPECT_EQ(r.out, kBanner + c.out + report) << c.what << (err ? " /err" : "");
      EXPECT_TRUE(box.read("b.bin") == c.image) << c.what;
      // Any leftover work file or extracted output would show up here.
      EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin", "v.rom"})) << c.what;
    }
  }
}

}  // namespace
}  // namespace tolvan::testing
