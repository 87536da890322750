// Release and extract through the built tool: the slot menu, the file-name prompt, the
// files an extract leaves, the chain after a release and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/cli_harness.h"
#include "formats/logo_bitmap.h"
#include "lzh/crc16.h"
#include "lzh/member_header.h"
#include "support/bitmap_fixtures.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

// Member plans become a flash image through image_with(), which is written to a sandbox as b.bin.
// The built tool then runs on it with slot commands and scripted answers on standard input. The
// tests compare the exit status, the console text and the files left behind, and commonly read
// b.bin back to see that nothing touched it. Expected text goes through on_screen(), because the
// tool breaks its output at 80 columns. Answers are consumed in order, one line per prompt, so the
// input has to match the prompts a command really shows.
const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";
constexpr std::uint32_t kChainStart = 0x10000;  // normal_image()
// The compressed area ends just before this offset. The tool prints it as 3C000h when a member
// lies past it, so a change here also touches that message.
constexpr std::uint32_t kAreaEnd = 0x3C000;

// Leaves the load offset and `raw` at their defaults. A test that needs another offset or
// hand-made header bytes sets them on the returned plan.
MemberPlan member(std::uint16_t segment, const std::string& name, const std::string& data) {
  return {.segment = segment, .name = name, .data = bytes_of(data)};
}

// Output as the 80-column console shows it: a line end follows the 80th character of a line.
std::string on_screen(const std::string& text) {
  std::string screen;
  int column = 0;
  for (const char c : text) {
    screen.push_back(c);
    column = c == '\n' ? 0 : column + 1;
    if (column == 80) {
      screen.push_back('\n');
      column = 0;
    }
  }
  return screen;
}

// Replaces the whole member list of the normal plan and keeps the rest of it. The chain follows
// the order of `members`, and several tests depend on that order.
Bytes image_with(std::vector<MemberPlan> members) {
  ImagePlan plan = normal_image();
  plan.members = std::move(members);
  return build_image(plan);
}

// A stored member whose header field at `at` is changed after the header sum was made
// (the sum is made again when `resum` is set).
MemberPlan altered(MemberPlan m, std::size_t at, std::uint8_t value, bool resum) {
  // The change lives in `raw` alone; the name and data fields of the plan keep their old values.
  // Calls can be stacked: the CRC test alters an already altered plan and still expects the first
  // change in the extracted file. `at` is not range-checked, so it must lie inside the stored
  // member.
  Bytes raw = make_stored_member(m);
  raw[at] = value;
  // Without this the sum still describes the old header byte. A change in the member's data needs
  // no new sum, as the header sum does not cover the data.
  if (resum) lzh::update_header_sum(raw);
  m.raw = raw;
  return m;
}

TEST(ReleaseExtract, SingleCandidateIsTakenWithoutAChoice) {
  // The command word is given in three letter cases, and three different switches must all reach
  // the same PCI slot. The first list names its type so that the element type of the braces can be
  // deduced.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"/pci", "extract"}, {"/ncr", "EXTRACT"}, {"/aha", "Extract"}}) {
    CliSandbox box;
    const Bytes image =
        image_with({member(0x4000, "logo.bmp", "logo"), member(0x4088, "pci.rom", "PCI-ROM-DATA")});
    box.write("b.bin", image);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), command.begin(), command.end());
    // The input holds one line. If the tool asked for a slot first, "out.bin" would be taken as
    // that answer and the file-name prompt would be left without one.
    const RunResult r = box.run(args, "out.bin\n");
    EXPECT_EQ(r.status, 0);
    // Typed answers are not echoed into the captured output, so the result message follows the
    // prompt on the same line.
    EXPECT_EQ(r.out, on_screen(kBanner + "PCI ROM - - - [C] : pci.rom\n"
                                         "Enter an extract file Name :(pci.rom) "
                                         "[PCI-C] ROM is extracted to out.bin\n"))
        << command[0];
    EXPECT_EQ(box.read("out.bin"), bytes_of("PCI-ROM-DATA"));
    EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin", "out.bin"}));
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

// Segments 4086h and 4088h are slots A and C, which leaves B (4087h) empty. The member at 4000h
// lies between them in the chain but must not be listed. The two members in slot C share a letter,
// so the menu shows both while the answer can reach only the first.
TEST(ReleaseExtract, MenuListsTheSlotsInChainOrderAndTakesTheChoice) {
  const Bytes image =
      image_with({member(0x4086, "a.rom", "slot A"), member(0x4000, "l", "x"),
                  member(0x4088, "c.rom", "first C"), member(0x4088, "c2.rom", "second C")});
  const std::string menu =
      "PCI ROM - - - [A] : a.rom\nPCI ROM - - - [C] : c.rom\nPCI ROM - - - [C] : c2.rom\n"
      "Enter a choice:";
  const struct {
    std::string input;
    std::string out;
    std::string file;
    std::string data;
    int status = 0;
  } cases[] = {
      // A lower-case letter selects the slot; the letter shown comes from the index. The
      // empty file-name answer takes the stored name of the first member of that slot.
      {"c\n\n", "Enter an extract file Name :(c.rom) [PCI-C] ROM is extracted to c.rom\n", "c.rom",
       "first C"},
      {"A whatever\nmine.bin\n",
       "Enter an extract file Name :(a.rom) [PCI-A] ROM is extracted to mine.bin\n", "mine.bin",
       "slot A"},
      // A slot that is not in use is not found: the command failed.
      {"B\n", "Can't found [PCI] ROM...\n\n\n!!! Combine PCI have some error.\n", "", "", 1},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image);
    // With "/err" a failed command gives status 1 and a closing "!!! Combine" line. The successful
    // rows pass it too and must add nothing to their output.
    const RunResult r = box.run({"b.bin", "/pci", "extract", "/err"}, c.input);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.out, on_screen(kBanner + menu + c.out));
    std::vector<std::string> files = {"b.bin"};
    if (!c.file.empty()) {
      files.push_back(c.file);
      EXPECT_EQ(box.read(c.file), bytes_of(c.data));
    }
    // box.files() is compared as a sorted list, so the expected names need the same order,
    // whatever name a row adds.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(box.files(), files);
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

// A bad menu answer stops more than its own command: the "/logo extract" after it must not run
// either. If it did, the output would hold a second prompt.
TEST(ReleaseExtract, InvalidMenuAnswerEndsTheRunAsAFailure) {
  const Bytes image = image_with({member(0x4080, "v1.rom", "one"), member(0x4081, "v2.rom", "two"),
                                  member(0x4000, "logo.bin", "logo")});
  // "7" and "a" are no VGA slot; an empty line and the end of the input count as invalid.
  for (const char* input : {"7\n", "a\n", "\n", ""}) {
    CliSandbox box;
    box.write("b.bin", image);
    // "logo.out" is a spare answer for the logo's file-name prompt, so a run that wrongly went on
    // would have a name to write to and would leave a file behind.
    const RunResult r = box.run({"b.bin", "/vga", "release", "/logo", "extract", "/err"},
                                std::string(input) + "logo.out\n");
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.out, on_screen(kBanner + "VGA ROM - - - [1] : v1.rom\nVGA ROM - - - [2] : v2.rom\n"
                                         "Enter a choice:\n!!! Combine VGA have some error.\n"));
    EXPECT_EQ(box.files(), std::vector<std::string>{"b.bin"});
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

TEST(ReleaseExtract, IsaSlotsAndAnIsaAddressInTheHeader) {
  // The member in ISA slot A carries its ISA address in the load offset word; its header
  // sum is that of the header with the word 0, as the add writes it.
  MemberPlan with_address = altered(member(0x40A0, "isa.rom", "ISA A"), 16, 0xC8, false);
  // 0x40A8 is no ISA slot: the answers "5" and "i" that would reach it find nothing.
  const Bytes image = image_with(
      {with_address, member(0x40A4, "isa1.rom", "ISA 1"), member(0x40A8, "other.rom", "OTHER")});
  const std::string menu =
      "ISA ROM - - - [A] : isa.rom\nISA ROM - - - [1] : isa1.rom\nEnter a choice:";
  const struct {
    std::string input;
    std::string out;
    std::string file;
    std::string data;
  } cases[] = {
      {"1\n\n", "Enter an extract file Name :(isa1.rom) [ISA-1] ROM is extracted to isa1.rom\n",
       "isa1.rom", "ISA 1"},
      {"a\n\n", "Enter an extract file Name :(isa.rom) [ISA-A] ROM is extracted to isa.rom\n",
       "isa.rom", "ISA A"},
      {"5\n\n", "Can't found [ISA] ROM...\n\n", "", ""},
      {"i\n\n", "Can't found [ISA] ROM...\n\n", "", ""},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image);
    // There is no "/err" here, so even the rows that find nothing end with status 0 and without
    // the failure report.
    const RunResult r = box.run({"b.bin", "/isa", "extract"}, c.input);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, on_screen(kBanner + menu + c.out));
    if (!c.file.empty()) {
      EXPECT_EQ(box.read(c.file), bytes_of(c.data));
    }
    EXPECT_EQ(box.files().size(), c.file.empty() ? 1u : 2u);
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

// The same logo data is stored under 4000h and 4011h, so any difference between the two extracted
// files comes from the slot and not from the data.
TEST(ReleaseExtract, LogoExtractGivesABmpAndNumberedLogosStayAsStored) {
  const formats::LogoConversion logo =
      formats::convert_bmp_to_logo(tiny_bmp(), formats::LogoMode::logo, 0);
  ASSERT_TRUE(logo.error.empty()) << logo.error;
  const Bytes expected_bmp = formats::convert_logo_to_bmp(logo.logo).bmp;
  // Checks the expected value itself before it is used: a failed conversion would give an empty or
  // short BMP, and comparing the tool's file with that would prove nothing.
  ASSERT_EQ(expected_bmp.size(), tiny_bmp().size());
  CliSandbox box;
  const Bytes image =
      image_with({MemberPlan{.segment = 0x4000, .name = "logo.bmp", .data = logo.logo},
                  MemberPlan{.segment = 0x4011, .name = "logo1.bin", .data = logo.logo}});
  box.write("b.bin", image);
  // Two commands in one run, each with its own file-name prompt; the two empty lines accept both
  // stored names.
  const RunResult r = box.run({"b.bin", "/logo", "extract", "/logo1", "extract"}, "\n\n");
  EXPECT_EQ(r.status, 0);
  // The messages of these rows have no line end: the next prompt continues the line.
  EXPECT_EQ(r.out,
            on_screen(kBanner +
                      "Enter an extract file Name :(logo.bmp) [Logo] ROM is extracted to logo.bmp"
                      "Enter an extract file Name :(logo1.bin) [LOGO1] ROM is extracted to "
                      "logo1.bin"));
  EXPECT_EQ(box.read("logo.bmp"), expected_bmp);
  EXPECT_EQ(box.read("logo1.bin"), logo.logo);
  EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin", "logo.bmp", "logo1.bin"}));
  EXPECT_EQ(box.read("b.bin"), image);
}

// Releases the first, the middle and the last member of the same chain in turn, so the gap to
// close has two, one or no members after it.
TEST(ReleaseExtract, ReleaseClosesTheGapAndErasesUpToTheAreaEnd) {
  // The logo's load offset word is not 0: only the segment is compared.
  MemberPlan logo = member(0x4000, "logo.bin", "LOGO DATA");
  logo.offset = 0x1234;
  const MemberPlan vga = member(0x4081, "v.rom", "VGA");
  const MemberPlan epa = member(0x4002, "epa.bin", "EPA DATA");
  const Bytes image = image_with({logo, vga, epa});
  // Read from the untouched image to serve as the reference: the survivors must keep these names
  // and data, and only their offsets may change.
  const auto before = read_members(image);
  ASSERT_EQ(before.size(), 3u);
  const struct {
    std::vector<std::string> command;
    std::string out;
    std::size_t released;
  } cases[] = {
      {{"/logo", "release"}, "[Logo] ROM is release", 0},
      {{"/vga", "RELEASE"}, "VGA ROM - - - [2] : v.rom\n[VGA-2] ROM is release\n", 1},
      {{"/epa", "release"}, "[EPA] ROM is release", 2},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back("/err");
    // No input is passed, since a release with one candidate asks nothing. The VGA row still
    // prints its slot line, but without "Enter a choice:".
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, on_screen(kBanner + c.out));

    const Bytes after = box.read("b.bin");
    const auto members = read_members(after);
    // Must stop the test on failure, because the loop below indexes `members` without a check of
    // its own.
    ASSERT_EQ(members.size(), 2u) << c.out;
    // `p` is where the next survivor has to start, and `k` counts survivors while `i` walks the
    // old chain. With the VGA ROM released, old members 0 and 2 are compared with new members 0
    // and 1, and the EPA data must begin exactly where the logo's span ends.
    std::uint64_t p = kChainStart;
    std::size_t k = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i == c.released) continue;
      EXPECT_EQ(members[k].offset, p);
      EXPECT_EQ(members[k].name, before[i].name);
      EXPECT_EQ(members[k].data, before[i].data);
      p += members[k++].span;
    }
    // After the loop `p` is the end of the shortened chain. Everything from there to the area end
    // must be FFh, which also shows that no tail of the old last member was left over.
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(p),
                            after.begin() + kAreaEnd, [](std::uint8_t b) { return b == 0xFF; }));
    // Bytes below the chain start are outside the compressed area, and a release must not change
    // them.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + kChainStart, image.begin()));
  }
}

TEST(ReleaseExtract, NotFoundMessagesLeaveTheImageAndFailTheCommand) {
  // The chain ends at a header that is no member: what lies after it is not found.
  const Bytes image =
      image_with({member(0x4000, "logo.bin", "logo"), MemberPlan{.raw = Bytes(40, 0x00)},
                  member(0x4001, "cpu.bin", "cpu"), member(0x4086, "p", "p")});
  const struct {
    std::vector<std::string> command;
    std::string message;
    // Not always the name in the message: "/group5" is GROUP5 in the message but GROUP in the
    // report.
    std::string short_name;  // in the failure report
  } cases[] = {
      {{"/pci", "extract"}, "Can't found [PCI] ROM...\n", "PCI"},
      {{"/isa", "release"}, "Can't found [ISA] ROM...\n", "ISA"},
      {{"/vga", "extract"}, "Can't found [VGA] ROM...\n", "VGA"},
      {{"/group5", "extract"}, "Can't found [GROUP5] ROM...\n", "GROUP"},
      {{"/cpucode", "release"}, "Can't found [CPUCODE] ROM...\n", "CPUCODE"},
      {{"/other", "4100:0", "extract"}, "Can't found [Other] ROM...\n", "Other"},
      {{"/acpitbl", "release"}, "Can't found [ACPI] ROM...\n", "ACPI"},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back("/err");
    // The empty line is there in case a prompt appears; none is expected, because the search fails
    // before a file name is asked for.
    const RunResult r = box.run(args, "\n");
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, on_screen(kBanner + c.message + "\n\n!!! Combine " + c.short_name +
                               " have some error.\n"));
    EXPECT_EQ(box.files(), std::vector<std::string>{"b.bin"});
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

// The default name is the last part of the stored one, with both slash and backslash taken as
// separators. The shortened name is also what the prompt shows, so the user sees the name that
// will be used.
TEST(ReleaseExtract, StoredNamesCannotLeaveTheCurrentDirectory) {
  const struct {
    std::string stored;
    std::string shown;  // the default in the prompt
    std::string file;
  } cases[] = {
      {"../evil", "evil", "evil"},
      {"/etc/x", "x", "x"},
      {"C:\\x.rom", "x.rom", "x.rom"},
      {std::string(120, 'n'), std::string(120, 'n'), std::string(120, 'n')},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image_with({member(0x4010, c.stored, "EPA?")}));
    const RunResult r = box.run({"b.bin", "/epa1", "extract"}, "\n");
    EXPECT_EQ(r.status, 0) << c.stored;
    // For the 120-letter name the wrap falls inside the name: the prompt takes 29 columns, so 51
    // letters fit on the first line and 69 go to the next.
    EXPECT_EQ(r.out, on_screen(kBanner + "Enter an extract file Name :(" + c.shown +
                               ") [EPA1] ROM is extracted to " + c.file))
        << c.stored;
    EXPECT_EQ(box.read(c.file), bytes_of("EPA?")) << c.stored;
    // "evil" does exist inside the sandbox by now; it is the directory above that must not have
    // it.
    EXPECT_FALSE(std::filesystem::exists(box.dir().parent_path() / "evil"));
  }
}

// Two kinds of refusal: a stored name that leaves nothing usable once its directory part is gone,
// and a target that is the edited image itself. In the first kind the prompt still shows the
// stored name as it is.
TEST(ReleaseExtract, RefusedNamesWriteNothing) {
  const struct {
    std::string stored;
    std::string answer;
    std::string message;
  } cases[] = {
      {"..", "", "The stored name \"..\" is not a usable file name; type a name to extract to."},
      {"dir/", "",
       "The stored name \"dir/\" is not a usable file name; type a name to extract to."},
      {"b.bin", "", "b.bin is the image being edited; extract to another name."},
      {"x.bin", "b.bin", "b.bin is the image being edited; extract to another name."},
      {"x.bin", "./b.bin", "./b.bin is the image being edited; extract to another name."},
      {"x.bin", "link.bin", "link.bin is the image being edited; extract to another name."},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    const Bytes image = image_with({member(0x4010, c.stored, "EPA1")});
    box.write("b.bin", image);
    // The link target is relative to the link's own directory, so it names the sandbox's b.bin.
    // This row and "./b.bin" would pass a plain comparison of names; the tool has to notice that
    // both lead to the same file.
    std::filesystem::create_symlink("b.bin", box.path("link.bin"));
    const RunResult r = box.run({"b.bin", "/epa1", "extract", "/err"}, c.answer + "\n");
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, on_screen(kBanner + "Enter an extract file Name :(" + c.stored + ") " +
                               c.message + "\n\n!!! Combine EPA1 have some error.\n"));
    EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin", "link.bin"}));
    EXPECT_EQ(box.read("b.bin"), image);
  }
  // A typed name rescues an unusable stored name.
  CliSandbox box;
  box.write("b.bin", image_with({member(0x4010, "..", "EPA1")}));
  const RunResult r = box.run({"b.bin", "/epa1", "extract"}, "given.bin\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.read("given.bin"), bytes_of("EPA1"));
}

TEST(ReleaseExtract, CrcIsCheckedWhereTheHeaderCarriesAUsableOne) {
  const MemberPlan m = member(0x4011, "logo1.bin", "LOGO ONE");
  // The data follows 27 header bytes plus the name, and the OS id follows the name and the two CRC
  // bytes. For the nine letters of "logo1.bin" that gives offsets 36 and 33.
  const std::size_t data_at = m.name.size() + 27;
  const std::size_t os_id_at = m.name.size() + 24;
  // The first data byte turns LOGO into XOGO while the header keeps the CRC of the original data.
  // The header sum stays right, so the member is still found and only the CRC can show the damage.
  const MemberPlan damaged = altered(m, data_at, 'X', false);
  char warning[96];
  std::snprintf(warning, sizeof warning,
                "WARNING: CRC error in logo1.bin (stored %04Xh, extracted %04Xh)\n",
                lzh::crc16(bytes_of("LOGO ONE")), lzh::crc16(bytes_of("XOGO ONE")));
  const struct {
    MemberPlan member;
    int status;
    std::string out;
  } cases[] = {
      // The file is kept, the warning names it and "/err" reports the command.
      {damaged, 1, std::string(warning) + "\n!!! Combine LOGO1 have some error.\n"},
      // A header without the trailer the encoder writes carries no usable CRC: no check.
      {altered(damaged, os_id_at, 0x4D, true), 0, "[LOGO1] ROM is extracted to logo1.bin"},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    const Bytes image = image_with({c.member});
    box.write("b.bin", image);
    const RunResult r = box.run({"b.bin", "/logo1", "extract", "/err"}, "\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, on_screen(kBanner + "Enter an extract file Name :(logo1.bin) " + c.out));
    // Holds for both rows: the damaged data is written as decoded, whether or not a CRC warning
    // was given.
    EXPECT_EQ(box.read("logo1.bin"), bytes_of("XOGO ONE"));
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

// The rows cover a temporary file that can't be made, a target that can't be written, a method
// that can't be decoded and a member out of reach. They all use "/cpucode", which is why the
// failure report below is a fixed text.
TEST(ReleaseExtract, FailuresAreReportedAndLoseNothing) {
  MemberPlan lh6 = member(0x4001, "cpu.bin", "CPU");
  Bytes raw = make_stored_member(lh6);
  // Byte 5 is the digit in the method text, so "-lh0-" becomes "-lh6-". The data stays as stored;
  // just the header claims another method, and its sum is renewed so that the member is still
  // recognised.
  raw[5] = '6';
  lzh::update_header_sum(raw);
  lh6.raw = raw;
  // A member that fills the area up to its end, so that the next one lies past it.
  const MemberPlan filler = {
      .segment = 0x4000, .name = "big", .data = Bytes(kAreaEnd - kChainStart - 31, 0x5A)};
  const struct {
    std::string what;
    std::vector<MemberPlan> members;
    std::vector<std::string> command;
    std::string out;
    std::vector<std::string> files;
  } cases[] = {
      {"FILE_BUF.BIN cannot be created",
       {member(0x4001, "cpu.bin", "CPU")},
       {"/cpucode", "extract"},
       "Enter an extract file Name :(cpu.bin) Can't create FILE_BUF.BIN; nothing extracted\n",
       {"FILE_BUF.BIN", "b.bin"}},
      {"target is a directory",
       {member(0x4001, "outdir", "CPU")},
       {"/cpucode", "extract"},
       "Enter an extract file Name :(outdir) Can't write outdir; the extracted data is kept in "
       "original.tmp\n",
       {"b.bin", "original.tmp", "outdir"}},
      {"unknown method",
       {lh6},
       {"/cpucode", "extract"},
       "Enter an extract file Name :(cpu.bin) WARNING: cpu.bin is empty: the member's method "
       "can't be decoded\n",
       {"b.bin", "cpu.bin"}},
      {"member past the area end",
       {filler, member(0x4001, "cpu.bin", "CPU")},
       {"/cpucode", "release"},
       "[CPUCODE] ROM lies past the end of the compressed area (3C000h); not released\n",
       {"b.bin"}},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    const Bytes image = image_with(c.members);
    box.write("b.bin", image);
    // The set-up is chosen by the text of `what`, so rewording a row's description without
    // changing it here silently drops its obstacle. A directory of the same name blocks the file
    // even when the tests run as root, where permission bits would not.
    if (c.what == "FILE_BUF.BIN cannot be created")
      std::filesystem::create_directory(box.path("FILE_BUF.BIN"));
    if (c.what == "target is a directory") std::filesystem::create_directory(box.path("outdir"));
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back("/err");
    const RunResult r = box.run(args, "\n");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, on_screen(kBanner + c.out + "\n!!! Combine CPUCODE have some error.\n"))
        << c.what;
    // box.files() lists directories too, which is why FILE_BUF.BIN and outdir appear among the
    // expected names.
    EXPECT_EQ(box.files(), c.files) << c.what;
    EXPECT_EQ(box.read("b.bin"), image) << c.what;
  }
  // The rows above check only that original.tmp exists. This run reads it, to show that the
  // member's data survives a target that can't be written.
  CliSandbox box;
  box.write("b.bin", image_with({member(0x4001, "outdir", "CPU")}));
  std::filesystem::create_directory(box.path("outdir"));
  box.run({"b.bin", "/cpucode", "extract"}, "\n");
  EXPECT_EQ(box.read("original.tmp"), bytes_of("CPU"));
  box.write("b.bin", image_with({lh6}));
  const RunResult r = box.run({"b.bin", "/cpucode", "extract"}, "\n");
  // 54 is the decimal character code of the "6" put into the method text, not a method number.
  EXPECT_EQ(r.err, "Unknown method: 54\n");
  EXPECT_TRUE(box.read("cpu.bin").empty());
}

}  // namespace
}  // namespace tolvan::testing
