// --diff and --report-diff end to end: an image against itself and against the result of
// each kind of DOS command, the statuses of diff and cmp, and the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "support/bitmap_fixtures.h"
#include "support/image_builder.h"
#include "support/microcode_updates.h"

namespace tolvan::testing {
namespace {

// The expected lines rest on what this image already holds: a logo, OEM0, OEM1 and micro code
// member, but no OEM3 or NoCompress one, and a VGA ROM added to it is reported as number 2.
// Another image here would turn "added" into "changed" or the reverse.
const std::string kGallery = std::string(TOLVAN_TEST_DATA_DIR) + "/layouts/normal-rich.bin";

// Gives a ROM image of blocks * 512 bytes with the 55 AA signature and its own length in byte 2;
// blocks must not be 0, since the header bytes are written unconditionally. The rest is i * fill
// cut to a byte: with fill 0x3D, byte 3 is 0xB7. Different fills make ROMs that differ in content
// but not in size.
Bytes rom(std::uint8_t blocks, std::uint8_t fill) {
  Bytes r(std::size_t{blocks} * 512, fill);
  r[0] = 0x55;
  r[1] = 0xAA;
  r[2] = blocks;
  for (std::size_t i = 3; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i * fill);
  return r;
}

// The lines of the "Members that changed:" section.
std::vector<std::string> changed_lines(const std::string& out) {
  std::vector<std::string> lines;
  // Without the heading the list comes back empty, so the callers' ASSERT on the size stops the
  // case before it indexes a line.
  const std::size_t start = out.find("Members that changed:\n");
  if (start == std::string::npos) return lines;
  // 22 is the length of the heading with its newline; the two must change together.
  std::size_t at = start + 22;
  // Entries are indented by two spaces, so the first line that is not ends the section.
  while (at < out.size() && out.compare(at, 2, "  ") == 0) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(Diff, AGalleryImageAfterAVgaAddAndALogoReleaseNamesExactlyThoseTwoChanges) {
  CliSandbox box;
  box.write("old.bin", read_file(kGallery));
  box.write("new.bin", read_file(kGallery));
  box.write("new.rom", rom(8, 0x3D));
  // The edit must succeed before the comparison means anything, hence ASSERT. Both commands go in
  // one run, so the image is edited once and old.bin stays as the reference.
  ASSERT_EQ(box.run({"new.bin", "/vga", "new.rom", "/logo", "release"}).status, 0);

  const RunResult r = box.run({"--diff", "old.bin", "new.bin"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lines = changed_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // rfind with position 0 can match only at the start, so this is a prefix test; what follows the
  // name on the line is left unchecked.
  EXPECT_EQ(lines[0].rfind("  added      vga:2      VGA ROM[2] \"new.rom\"", 0), 0u) << r.out;
  EXPECT_EQ(lines[1].rfind("  removed    logo       LOGO BitMap \"oldlogo.bmp\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("The images differ (1 added, 1 removed).\n"), std::string::npos) << r.out;

  const RunResult j = box.run({"--diff", "--json", "old.bin", "new.bin"});
  EXPECT_EQ(j.status, 1);
  // parse throws on anything but one JSON document, so stray text on standard output fails the
  // case too.
  const auto doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(doc["schema"], "tolvan-diff/1");
  EXPECT_EQ(doc["counts"]["added"], 1);
  EXPECT_EQ(doc["counts"]["removed"], 1);
  EXPECT_EQ(doc["counts"]["changed"], 0);
  // Adding and releasing members also shifts others in the image; none of that may be reported as
  // a difference outside the members.
  EXPECT_TRUE(doc["outside"]["ranges"].empty());
}

TEST(Diff, EachKindOfDosCommandIsNamedAsTheChangeItMade) {
  const struct {
    std::vector<std::string> command;
    const char* line;  // the start of the one changed line
  } cases[] = {
      {{"/oem3", "part.bin"}, "  added      oem3       OEM3 CODE \"part.bin\""},
      {{"/oem0", "part.bin"}, "  changed    oem0       OEM0 CODE \"part.bin\""},
      {{"/oem1", "release"}, "  removed    oem1       OEM1 CODE \"oem1.bin\""},
      {{"/NoCompress", "part.bin"}, "  added      NoCompress NoCompress ROM \"part.bin\""},
      {{"/cpucode", "part.bin"}, "  changed    cpucode    CPU micro code \"part.bin\""},
      {{"/logo", "tiny.bmp"}, "  changed    logo       LOGO BitMap \"tiny.bmp\""},
  };
  // 3000 bytes counting up and wrapping at 256, used as the content of whichever member the
  // command adds or replaces.
  Bytes part(3000);
  for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<std::uint8_t>(i);
  // Each command starts from a fresh pair of images, so the changes do not add up and exactly one
  // line is due per case.
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("old.bin", read_file(kGallery));
    box.write("new.bin", read_file(kGallery));
    box.write("tiny.bmp", tiny_bmp());
    box.write("part.bin", part);
    std::vector<std::string> args = {"new.bin"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    ASSERT_EQ(box.run(args).status, 0) << c.line;
    const RunResult r = box.run({"--diff", "old.bin", "new.bin"});
    EXPECT_EQ(r.status, 1) << c.line;
    const std::vector<std::string> lines = changed_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << c.line << "\n" << r.out;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << r.out;
  }
}

TEST(Diff, ABootBlockVgaRomAndAByteInTheBootBlockAreNotMissed) {
  auto plan = large_image();
  plan.btvga_marker = 0x1C000;
  plan.finish = true;
  CliSandbox box;
  // Both images come from the same plan, with a boot-block VGA marker but no ROM, so whatever
  // differs later was put there by /btvga.
  box.write("old.bin", build_image(plan));
  box.write("new.bin", build_image(plan));
  box.write("vga.rom", rom(8, 0x3C));
  ASSERT_EQ(box.run({"new.bin", "/btvga", "vga.rom"}).status, 0);
  const RunResult r = box.run({"--diff", "old.bin", "new.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Boot-block VGA:\n  boot-block VGA: marker, no ROM -> ROM of 4096 bytes"),
            std::string::npos)
      << r.out;
  // 4096 is 8 * 512, the size of vga.rom: the boot block is outside the members, so the ROM is
  // counted here as well as named in its own section.
  EXPECT_NE(r.out.find("Bytes outside the members that differ: 4096 in 1 range\n"),
            std::string::npos)
      << r.out;
}

TEST(Diff, AMicroCodeUpdateIsPairedBySignatureAndFlags) {
  CliSandbox box;
  box.write("bios.bin", read_file(kGallery));
  box.write("old.rom", make_update({.revision = 0x10, .date = 0x01152008}));
  box.write("new.rom", make_update({.revision = 0x11, .date = 0x06302009}));
  ASSERT_EQ(box.run({"--microcode-add", "bios.bin", "old.rom"}).status, 0);
  // old.bin is a snapshot taken between the two adds: it holds revision 0x10, while bios.bin goes
  // on to receive 0x11. Taken any later, it would show no change.
  box.write("old.bin", box.read("bios.bin"));
  ASSERT_EQ(box.run({"--microcode-add", "bios.bin", "new.rom"}).status, 0);
  const RunResult r = box.run({"--diff", "old.bin", "bios.bin"});
  EXPECT_EQ(r.status, 1);
  // The date is packed as month, day and year in hex digits, so 0x01152008 prints as 2008-01-15.
  // Old and new revision have to appear as one changed update, not as one removed and one added.
  EXPECT_NE(r.out.find("Micro code:\n  update signature 0x000006F6 flags 0x01: revision 0x10, "
                       "2008-01-15, "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" -> revision 0x11, 2009-06-30, "), std::string::npos) << r.out;
}

TEST(Diff, StatusesAreThoseOfDiffAndCmp) {
  CliSandbox box;
  box.write("a.bin", read_file(kGallery));
  box.write("junk.bin", Bytes(100, 0));
  const RunResult same = box.run({"--diff", "a.bin", "a.bin"});
  EXPECT_EQ(same.status, 0);
  EXPECT_NE(same.out.find("The images hold the same content.\n"), std::string::npos) << same.out;
  // One image where two are needed is a command line error, status 2; an image that cannot be read
  // gives 3, so a script can tell both from 1, "the images differ".
  EXPECT_EQ(box.run({"--diff", "a.bin"}).status, 2);
  const RunResult missing = box.run({"--diff", "a.bin", "none.bin"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("cannot read none.bin"), std::string::npos) << missing.err;
  // An image too small to hold a layout is compared byte for byte and named.
  const RunResult junk = box.run({"--diff", "a.bin", "junk.bin"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_NE(junk.out.find("B's layout cannot be read"), std::string::npos) << junk.out;
}

TEST(Diff, ThePageShowsBothLogosSideBySide) {
  CliSandbox box;
  box.write("old.bin", read_file(kGallery));
  box.write("new.bin", read_file(kGallery));
  box.write("tiny.bmp", tiny_bmp());
  ASSERT_EQ(box.run({"new.bin", "/logo", "tiny.bmp"}).status, 0);
  const RunResult r = box.run({"--report-diff", "old.bin", "new.bin", "--output", "d.html"});
  // Unlike --diff, which ends with 1 for differing images, --report-diff ends with 0 once the page
  // is written.
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes page = box.read("d.html");
  const std::string html(page.begin(), page.end());
  EXPECT_NE(html.find("The images differ."), std::string::npos);
  // The logos are embedded as data URIs, so the page needs no files beside it.
  EXPECT_NE(html.find("alt=\"A\" src=\"data:image/bmp;base64,"), std::string::npos);
  EXPECT_NE(html.find("alt=\"B\" src=\"data:image/bmp;base64,"), std::string::npos);
  EXPECT_NE(html.find("B: 8 &#215; 2, 16 colours"), std::string::npos);
  // The page never replaces an image.
  EXPECT_EQ(box.run({"--report-diff", "old.bin", "new.bin", "--output", "new.bin"}).status, 2);
}

}  // namespace
}  // namespace tolvan::testing
