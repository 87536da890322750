// "/D" end to end: the whole listing, space report, boot-block VGA line and micro-code table
// byte for byte, and the work files of the micro-code capture.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_harness.h"
#include "support/image_builder.h"
#include "support/microcode_records.h"

namespace tolvan::testing {
namespace {

const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";
const std::string kHeading =
    " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n" +
    std::string(80, '=') + "\n";  // the 80-character rule wraps on the console

// The first value is printed as the middle column and the second as the last; the name in front
// depends on the third and, as the large layout case shows, on the second too.
const Bytes kAreaUpdate1 = update_record({0x11, 0x0686, 0x01});  // SLOT1  11   0686
const Bytes kAreaUpdate2 = update_record({0x2E, 0x0F29, 0x04});  // PGA478 2E   0F29

// Puts the parts end to end with no padding. Each update record is a slot of 2048 bytes, so three
// of them make 6144 bytes, and a list of whole records keeps its slots aligned.
Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What the capture leaves: no copy of the member, no decoded file, no micro-code file.
void expect_no_work_files(const CliSandbox& box) {
  for (const char* name : {"FILE_BUF.BIN", "original.tmp", "CPU_FILE.STV"}) {
    EXPECT_FALSE(box.exists(name)) << name;
  }
}

TEST(Display, SmallImageWholeOutput) {
  // 50 characters, so that from column 56 the first 25 reach column 80 and the other 25 wrap to
  // the next line.
  const std::string long_name = "a_component_file_name_that_is_fifty_characters.bin";
  auto plan = normal_image();
  plan.members = {{0x4000, 0, "logo.bmp", Bytes(1000, 0x20)},
                  {0x4086, 0, "pci.rom", Bytes(0x800, 0x30)},
                  {0x4012, 0, long_name, Bytes(16, 0x40)}};
  plan.microcode_slots = {kAreaUpdate1, kAreaUpdate2};
  const Bytes image = build_image(plan);
  CliSandbox box;
  box.write("bios.bin", image);

  const RunResult r = box.run({"bios.bin", "/D"});
  EXPECT_EQ(r.status, 0);
  // A stored member takes 28 bytes plus its name on top of its data: 1000 + 28 + 8 = 40Ch for
  // logo.bmp. The total is 10000h + 40Ch + 823h + 5Eh = 10C8Dh, and 3C000h less that leaves
  // 2B373h. The text ends after a separator because the table's line of four is not full.
  EXPECT_EQ(r.out, kBanner + "\n              ********     bios.bin BIOS component ********\n\n" +
                       kHeading +
                       "  0. System BIOS       07FD9h(31.96K)  10000h(64.00K)  sysbios.bin\n"
                       "  1. LOGO BitMap       003E8h(0.98K)   0040Ch(1.01K)   logo.bmp\n"
                       "  2. PCI ROM[A]        00800h(2.00K)   00823h(2.03K)   pci.rom\n"
                       // The whole name from column 56; the console wraps it at column 80.
                       "  3. OEM0 CODE         00010h(0.02K)   0005Eh(0.09K)   "
                       "a_component_file_name_tha\nt_is_fifty_characters.bin\n"
                       "\n  Total compress code space  = 3C000h(240.00K)\n"
                       "  Total compressed code size = 10C8Dh(67.14K)\n"
                       "  Remain compress code space = 2B373h(172.86K)\n" +
                       kMicrocodeTitle + kUpdateHeading +
                       "SLOT1  11   0686  |  PGA478 2E   0F29  |  ");
  // /D only lists, so the image must come back byte for byte.
  EXPECT_EQ(box.read("bios.bin"), image);
  expect_no_work_files(box);
}

TEST(Display, NegativeRemainWhenTheChainOverfillsTheArea) {
  // From the chain start 0x10000: 0x2BF00 + 0x110 bytes end at 0x3C010, 16 bytes past the
  // area end 0x3C000 (the second member starts below area end - 64, so it is listed).
  auto plan = normal_image();
  // The 36 and 35 are the 28 bytes of overhead plus the name lengths 8 and 7. Taking them off the
  // data makes the stored sizes exactly 0x2BF00 and 0x110; renaming a member here moves the end of
  // the chain.
  plan.members = {{0x4003, 0, "fill.bin", Bytes(0x2BF00 - 36, 0)},
                  {0x4004, 0, "vsa.bin", Bytes(0x110 - 35, 0)}};
  CliSandbox box;
  box.write("neg.bin", build_image(plan));

  const RunResult r = box.run({"neg.bin", "/D"});
  EXPECT_EQ(r.status, 0);
  // Remaining space is 3C000h - 3C010h = -16: the hex column shows it as a 32-bit value,
  // FFFFFFF0h, while the K figure keeps the sign. The plan has no micro code, so the table is its
  // heading alone.
  EXPECT_EQ(r.out, kBanner + "\n              ********      neg.bin BIOS component ********\n\n" +
                       kHeading +
                       "  0. System BIOS       07FD9h(31.96K)  10000h(64.00K)  sysbios.bin\n"
                       "  1. ACPI table        2BEDCh(175.71K) 2BF00h(175.75K) fill.bin\n"
                       "  2. VSA driver        000EDh(0.23K)   00110h(0.27K)   vsa.bin\n"
                       "\n  Total compress code space  = 3C000h(240.00K)\n"
                       "  Total compressed code size = 3C010h(240.02K)\n"
                       "  Remain compress code space = FFFFFFF0h(-0.02K)\n" +
                       kMicrocodeTitle + kUpdateHeading);
}

TEST(Display, LargeLayoutWholeOutputWithBootBlockRomAndCapturedMicrocode) {
  auto plan = large_image();
  // The same third value 0x10 gives PGA423 with 0F12 but PPGA with 0665, so these records also
  // check that the name is chosen from both values.
  const Bytes captured = joined({update_record({0x41, 0x0F12, 0x10}),    // PGA423
                                 update_record({0x42, 0x0665, 0x10}),    // PPGA
                                 update_record({0x43, 0x06A0, 0x08})});  // MOBILE
  plan.members = {{0x4000, 0, "logo.bmp", Bytes(1000, 0x20)}, {0x4001, 0, "cpucode.bin", captured}};
  plan.microcode_slots = {kAreaUpdate1, kAreaUpdate2};
  plan.btvga_marker = 0x1C000;
  // The signature and length byte are enough for the boot-block VGA line; no ROM body is needed.
  plan.btvga_rom = {0x55, 0xAA, 0x08};
  const Bytes image = build_image(plan);
  CliSandbox box;
  box.write("big.bin", image);

  const RunResult r = box.run({"big.bin", "/D"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The area's two entries and the component's three make five: four fill the first line, which
  // ends without a separator, and the fifth starts the next. The total is 10000h + 40Ch + 1827h =
  // 11C33h.
  EXPECT_EQ(r.out,
            kBanner + "\n              ********      big.bin BIOS component ********\n\n" +
                kHeading +
                "  0. System BIOS       07FD9h(31.96K)  10000h(64.00K)  sysbios.bin\n"
                "  1. LOGO BitMap       003E8h(0.98K)   0040Ch(1.01K)   logo.bmp\n"
                "  2. CPU micro code    01800h(6.00K)   01827h(6.04K)   cpucode.bin\n"
                "\n  Total compress code space  = 55000h(340.00K)\n"
                "  Total compressed code size = 11C33h(71.05K)\n"
                "  Remain compress code space = 433CDh(268.95K)\n"
                "\n ****** On Board VGA ROM In BootBlock ******\n" +
                kMicrocodeTitle + kUpdateHeading +
                // The component's entries continue the column left by the area's.
                "SLOT1  11   0686  |  PGA478 2E   0F29  |  PGA423 41   0F12  |  PPGA   42   0665\n"
                "MOBILE 43   06A0  |  ");
  EXPECT_EQ(box.read("big.bin"), image);
  expect_no_work_files(box);
}

// The "/D" output from the micro-code title on.
std::string microcode_table(const std::string& out) {
  // Everything after the title is kept, so comparing the result whole also catches text printed
  // after the table.
  const std::size_t at = out.find(kMicrocodeTitle);
  return at == std::string::npos ? "" : out.substr(at + kMicrocodeTitle.size());
}

// `count` entries "SLOT1  51   0686" of the table, four to a line.
std::string update_entries(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += i % 4 == 3 ? "SLOT1  51   0686\n" : "SLOT1  51   0686  |  ";
  return text;
}

TEST(Display, CapturedComponentShowsItsWholeSlots) {
  // One update is used throughout, so the cases differ in the number of entries alone.
  const Bytes u = update_record({0x51, 0x0686, 0x01});  // SLOT1  51   0686
  const Bytes three = joined({u, u, u});
  // 33 * 2048 = 67,584 goes past 65,536, so a size cut to 16 bits would leave just one slot to
  // show.
  Bytes big;  // 33 slots, 67,584 bytes
  for (int i = 0; i < 33; ++i) big.insert(big.end(), u.begin(), u.end());
  // The area always gives 2 entries. 5000 bytes hold two whole slots and 904 bytes over, so 2 + 2
  // = 4. With two members, 2 + 1 = 3 proves the later one was used: the first would give 5, both
  // together 6.
  const struct {
    const char* what;
    std::vector<MemberPlan> members;
    int entries;  // the area's two and the component's
  } cases[] = {
      {"6144 bytes: three slots after the area's two", {{0x4001, 0, "c.bin", three}}, 5},
      {"5000 bytes: two slots, the partial third is not shown",
       {{0x4001, 0, "c.bin", Bytes(three.begin(), three.begin() + 5000)}},
       4},
      {"two members: the later one is shown",
       {{0x4001, 0, "a.bin", three}, {0x4001, 0, "b.bin", u}},
       3},
      {"a component of 64 KB or more is shown whole", {{0x4001, 0, "big.bin", big}}, 35},
      {"no component", {}, 2},
  };
  for (const auto& c : cases) {
    auto plan = large_image();
    plan.members = c.members;
    plan.microcode_slots = {u, u};
    CliSandbox box;
    box.write("b.bin", build_image(plan));
    const RunResult r = box.run({"b.bin", "/D"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(microcode_table(r.out), kUpdateHeading + update_entries(c.entries)) << c.what;
    expect_no_work_files(box);
  }
}

TEST(Display, BridgeFirstSlotSetsTheHeadingForTheComponentToo) {
  auto plan = large_image();
  // The area's first slot is a bridge record and picks the layout; the component's record then
  // follows in the same columns, as the second and last entry of the line.
  plan.microcode_slots = {bridge_record({0x11111111, 0x22222222, 0x0001, 0x0683})};
  plan.members = {{0x4001, 0, "c.bin", bridge_record({0x33333333, 0x44444444, 0x0002, 0x06A0})}};
  CliSandbox box;
  box.write("b.bin", build_image(plan));
  const RunResult r = box.run({"b.bin", "/D"});
  EXPECT_EQ(
      microcode_table(r.out),
      kBridgeHeading +
          "11111111 22222222      0001     0683   | 33333333 44444444      0002     06A0  \n");
}

TEST(Display, StaleMicrocodeFileIsReplacedByTheCapture) {
  auto plan = large_image();
  plan.members = {{0x4001, 0, "c.bin", update_record({0x61, 0x0686, 0x01})}};
  CliSandbox box;
  box.write("b.bin", build_image(plan));
  // The stale file holds two records and the capture one. Were it overwritten without being cut
  // short, the entry 98 would still show after 61; were it appended to, 99 would come first.
  box.write("CPU_FILE.STV",
            joined({update_record({0x99, 0x0686, 0x01}), update_record({0x98, 0x0686, 0x01})}));
  const RunResult r = box.run({"b.bin", "/D"});
  EXPECT_EQ(microcode_table(r.out), kUpdateHeading + "SLOT1  61   0686  |  ");
  expect_no_work_files(box);
}

TEST(Display, CaptureThatCannotCreateItsCopyShowsTheAreaOnly) {
  auto plan = large_image();
  plan.members = {{0x4001, 0, "c.bin", update_record({0x61, 0x0686, 0x01})}};
  plan.microcode_slots = {kAreaUpdate1};
  const Bytes image = build_image(plan);
  CliSandbox box;
  box.write("b.bin", image);
  // A directory of that name blocks the file even for a user whom file permissions do not stop.
  std::filesystem::create_directory(box.path("FILE_BUF.BIN"));  // cannot be created as a file
  const RunResult r = box.run({"b.bin", "/D"});
  // The failed capture costs the listing just the component's entries: the run goes on, shows the
  // area's update and ends with 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  1. CPU micro code    00800h(2.00K)   00821h(2.03K)   c.bin\n"
                       "Can't create FILE_BUF.BIN; the CPU micro code entries are not shown\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(microcode_table(r.out), kUpdateHeading + "SLOT1  11   0686  |  ");
  EXPECT_EQ(box.read("b.bin"), image);
  // FILE_BUF.BIN is the directory made above, so expect_no_work_files does not fit here.
  EXPECT_FALSE(box.exists("CPU_FILE.STV"));
}

TEST(Display, CorruptMicrocodeMemberIsFatalAndLeavesNoCopy) {
  MemberPlan cpu{0x4001, 0, "c.bin", update_record({})};
  // The member is encoded first and then damaged in its stored form, so one flipped bit is all
  // that sets it apart from a good one.
  cpu.raw = make_stored_member(cpu);
  (*cpu.raw)[1] ^= 0x01;  // header sum off by one
  auto plan = large_image();
  plan.members = {cpu};
  const Bytes image = build_image(plan);
  CliSandbox box;
  box.write("b.bin", image);
  const RunResult r = box.run({"b.bin", "/D"});
  EXPECT_EQ(r.status, 1);
  // 17 is the length of the message with its newline; it must be the last thing printed, with no
  // table after it.
  EXPECT_EQ(r.out.substr(r.out.size() - 17), "Header sum error\n");
  EXPECT_EQ(box.read("b.bin"), image);
  EXPECT_FALSE(box.exists("FILE_BUF.BIN"));
}

}  // namespace
}  // namespace tolvan::testing
