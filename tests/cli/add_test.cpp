// The add walk through the command line: option-ROM slots, replacement, the fit test at
// the area end and the 16-byte alignment of stored members.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "lzh/member_header.h"

namespace tolvan::testing {
namespace {

constexpr std::uint32_t kChainStart = 0x10000;  // normal_image()
constexpr std::uint32_t kAreaEnd = 0x3C000;

struct Expected {
  std::uint16_t segment;
  Bytes content;
};

void expect_components(ByteView image, const std::vector<Expected>& expected,
                       const std::string& what) {
  const std::vector<Component> found = components_of(image);
  ASSERT_EQ(found.size(), expected.size()) << what;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].segment, expected[i].segment) << what << " member " << i;
    EXPECT_TRUE(found[i].content == expected[i].content) << what << " member " << i;
  }
}

TEST(AddSlots, SlotSearchComparisonAndLimits) {
  const Bytes a = pci_rom(0x1002, 0x0001, 1), b = pci_rom(0x1002, 0x0002, 2);
  const Bytes c = pci_rom(0x10DE, 0x0003, 3), c2 = pci_rom(0x10DE, 0x0003, 4);
  const Bytes b2 = pci_rom(0x1002, 0x0002, 5);
  const Bytes i1 = isa_rom(6);
  std::vector<MemberPlan> six;
  for (std::uint16_t s = 0; s < 6; ++s) {
    six.push_back(member(
        static_cast<std::uint16_t>(0x4080 + s),
        pci_rom(0x8086, static_cast<std::uint16_t>(0x100 + s), static_cast<std::uint8_t>(10 + s))));
  }
  std::vector<MemberPlan> twenty_six;
  for (std::uint16_t s = 0; s < 26; ++s) {
    twenty_six.push_back(member(
        static_cast<std::uint16_t>(0x4086 + s),
        pci_rom(0x8086, static_cast<std::uint16_t>(0x200 + s), static_cast<std::uint8_t>(20 + s))));
  }
  MemberPlan isa_member_at_c800 = member(0x40A0, i1);
  Bytes relabelled = make_stored_member(isa_member_at_c800);
  tolvan::put_u16(relabelled, 15, 0xC800);
  isa_member_at_c800.raw = relabelled;
  struct Case {
    const char* what;
    std::vector<MemberPlan> members;
    std::vector<std::string> args;
    std::vector<Expected> expected;  // empty: the image is unchanged
    std::string out_has;
  };
  const std::vector<Case> cases = {
      {"VGA add gets the first free slot",
       {member(0x4080, a), member(0x4081, b)},
       {"/vga", "c.rom"},
       {{0x4080, a}, {0x4081, b}, {0x4082, c}},
       "Adding c.rom "},
      {"all six VGA slots taken", six, {"/vga", "c.rom"}, {}, "WARNING : VGA ROM Max 6 slots.\n"},
      // Past the last PCI slot the search would reach the ISA slots: refused instead.
      {"all 26 PCI slots taken",
       twenty_six,
       {"/pci", "c.rom"},
       {},
       "WARNING : PCI ROM Max 26 slots.\n"},
      {"same PCI identity replaces in any slot",
       {member(0x4080, a), member(0x4083, c)},
       {"/vga", "c2.rom"},
       {{0x4080, a}, {0x4081, c2}},
       "Adding c2.rom "},
      {"PCI add replaces the same identity",
       {member(0x4086, a), member(0x4088, c)},
       {"/pci", "c2.rom"},
       {{0x4086, a}, {0x4087, c2}},
       "Adding c2.rom "},
      // The member carries its ISA address outside the header sum; the comparison copy
      // zeroes the word before expanding it.
      {"ISA ROM already present",
       {isa_member_at_c800},
       {"/isa", "i1.rom"},
       {},
       "CAUTION : This [i1.rom] ISA ROM Exist\n"},
      // "/other" at an option-ROM segment replaces that segment's member; no comparison,
      // no slot search.
      {"/other in the VGA range is a plain add",
       {member(0x4081, a), member(0x4080, b)},
       {"/other", "4081:0", "c.rom"},
       {{0x4080, b}, {0x4081, c}},
       "Adding c.rom "},
      // The second add skips slot 0x4081, marked by the first add's walk, although its
      // member is replaced: the slot table lives for the whole run.
      {"slot table carried between adds of one run",
       {member(0x4080, a), member(0x4081, b)},
       {"/vga", "c.rom", "/vga", "b2.rom"},
       {{0x4080, a}, {0x4082, c}, {0x4083, b2}},
       "Adding b2.rom "},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    auto plan = normal_image();
    plan.members = t.members;
    const Bytes before = build_image(plan);
    box.write("b.bin", before);
    box.write("c.rom", c);
    box.write("c2.rom", c2);
    box.write("b2.rom", b2);
    box.write("i1.rom", i1);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    args.push_back("/err");
    const RunResult r = box.run(args);
    EXPECT_NE(r.out.find(t.out_has), std::string::npos) << t.what << "\n" << r.out;
    EXPECT_EQ(r.status, t.expected.empty() ? 1 : 0) << t.what << "\n" << r.out;
    EXPECT_FALSE(box.exists("FILE_BUF.STV")) << t.what;
    if (t.expected.empty()) {
      EXPECT_TRUE(box.read("b.bin") == before) << t.what;
    } else {
      expect_components(box.read("b.bin"), t.expected, t.what);
    }
  }
}

TEST(AddSlots, IsaAddressRelabelsTheMember) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t segment;
    std::uint16_t load_offset;
    bool next_command_runs;  // "/oem0 o.bin" after the ISA command
  };
  const Case cases[] = {
      {{"/isa", "i.rom", "C800:0", "/oem0", "o.bin"}, 0x40A0, 0xC800, true},
      {{"/isa", "i.rom", "/oem0", "o.bin"}, 0x40A4, 0, true},
      // An address of 0 is no address: the operand is then read as the next command.
      {{"/isa", "i.rom", "0000:0", "/oem0", "o.bin"}, 0x40A4, 0, false},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    box.write("b.bin", build_image(normal_image()));
    box.write("i.rom", isa_rom(1));
    box.write("o.bin", pattern(100, 2));
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    const Bytes image = box.read("b.bin");
    const std::vector<Component> found = components_of(image);
    ASSERT_EQ(found.size(), t.next_command_runs ? 2u : 1u) << t.args[2];
    EXPECT_EQ(found[0].segment, t.segment);
    EXPECT_EQ(found[0].load_offset, t.load_offset);
    EXPECT_TRUE(found[0].content == isa_rom(1));
    // The header sum is that of the header with the load offset word 0.
    const std::uint32_t at = found[0].offset;
    EXPECT_EQ(tolvan::get_u16(image, at + 15), t.load_offset);
    Bytes header = bytes_at(image, at, image[at] + 2u);
    tolvan::put_u16(header, 15, 0);
    EXPECT_EQ(lzh::header_sum_of(ByteView(header).subspan(2)), image[at + 1]);
  }
}

TEST(AddReplacement, RemovesTheOldMemberAndAppendsTheNewOne) {
  const Bytes old_logo = pattern(3000, 1), acpi = pattern(500, 2), fresh = pattern(800, 3);
  struct Case {
    const char* what;
    std::vector<MemberPlan> members;
    std::vector<std::string> args;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"logo over a logo",
       {member(0x4000, old_logo), member(0x4003, acpi)},
       {"/logo", "new.bin"},
       {{0x4003, acpi}, {0x4000, fresh}}},
      {"group 3 replaces only group 3",
       {member(0x402C, old_logo), member(0x402D, acpi), member(0x402B, acpi)},
       {"/group3", "new.bin"},
       {{0x402D, acpi}, {0x402B, acpi}, {0x402C, fresh}}},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    auto plan = normal_image();
    plan.members = t.members;
    box.write("b.bin", build_image(plan));
    box.write("new.bin", fresh);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << t.what;
    const Bytes image = box.read("b.bin");
    expect_components(image, t.expected, t.what);
    // The gap is closed: the first survivor now starts the chain, and nothing but erased
    // flash follows the new member up to the area end.
    const std::vector<FoundMember> found = read_members(image);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().offset, kChainStart) << t.what;
    const std::uint64_t end = found.back().offset + found.back().span;
    for (std::uint64_t i = end; i < kAreaEnd; ++i) ASSERT_EQ(image[i], 0xFF) << t.what << " " << i;
  }
}

// A filler member whose member-file bytes make the chain end at `chain_end`.
MemberPlan filler_to(std::uint32_t chain_end, std::uint16_t segment = 0x4003) {
  const std::string name = "fill.bin";
  const std::size_t overhead = name.size() + 25 + 3;  // H + 3
  return member(segment, pattern(chain_end - kChainStart - overhead, 9), name);
}

TEST(AddFit, TheNewMemberMayEndUpTo63BytesPastTheAreaEnd) {
  // A stored member file added as it is: a "-lh0-" member is H + 2 + original size long.
  const std::uint32_t p = 0x3BF00;
  struct Case {
    std::uint32_t chain_end;
    std::int64_t past_area_end;  // p + length - area end
    std::string refusal;         // empty: written
  };
  const Case cases[] = {
      {p, 63, ""},
      {p, 64, "b.bin have not enough space for adding ROM. (Over 0000h bytes)\n\n"},
      {p, 64 + 0x123, "b.bin have not enough space for adding ROM. (Over 0123h bytes)\n\n"},
      // The chain already ends at area end - 64: no free position.
      {kAreaEnd - 64, 63, "b.bin have not enough space for adding ROM."},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    auto plan = normal_image();
    plan.members = {filler_to(t.chain_end)};
    const Bytes before = build_image(plan);
    box.write("b.bin", before);
    const std::string name = "m.bin";
    const std::int64_t length = kAreaEnd + t.past_area_end - p;
    MemberPlan add = member(0x4012, pattern(static_cast<std::size_t>(length) - 32, 4), name);
    box.write(name, make_member_file(add));
    const RunResult r = box.run({"b.bin", "/oem0", name, "/err"});
    if (t.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      const Bytes image = box.read("b.bin");
      const Bytes stored = make_stored_member(add);
      EXPECT_TRUE(bytes_at(image, p, stored.size()) == stored);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find(t.refusal), std::string::npos) << r.out;
      EXPECT_TRUE(box.read("b.bin") == before);
    }
  }
}

TEST(AddFit, AFailedAddAfterAReplacementLeavesTheImageUnchanged) {
  CliSandbox box;
  auto plan = normal_image();
  // The old logo is removed by the walk before the new one turns out too large.
  plan.members = {member(0x4000, pattern(100, 1)), filler_to(0x3B000)};
  const Bytes before = build_image(plan);
  box.write("b.bin", before);
  box.write("big.bin", make_member_file(member(0x4000, pattern(0x2000, 2), "big.bin")));
  const RunResult r = box.run({"b.bin", "/logo", "big.bin", "/err"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("have not enough space for adding ROM."), std::string::npos);
  EXPECT_TRUE(box.read("b.bin") == before);
}

TEST(AddFit, BytesThatAreNoMemberAreNeverWrittenOver) {
  CliSandbox box;
  auto plan = normal_image();
  MemberPlan junk;
  junk.raw = bytes_of("this is no member header at all, just bytes");
  plan.members = {member(0x4003, pattern(100, 1)), junk};
  const Bytes before = build_image(plan);
  box.write("b.bin", before);
  box.write("new.bin", pattern(100, 2));
  const RunResult r = box.run({"b.bin", "/oem0", "new.bin", "/err"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("b.bin have not enough space for adding ROM."), std::string::npos);
  EXPECT_TRUE(box.read("b.bin") == before);
}

TEST(AddSlots, ACompareCopyThatCannotBeCreatedFailsTheAdd) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {member(0x4080, pci_rom(1, 2, 3))};
  const Bytes before = build_image(plan);
  box.write("b.bin", before);
  box.write("v.rom", pci_rom(4, 5, 6));
  std::filesystem::create_directory(box.path("FILE_BUF.STV"));  // no file can be made there
  const RunResult r = box.run({"b.bin", "/vga", "v.rom", "/err"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't create FILE_BUF.STV to compare the option ROM at 10000h\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(box.read("b.bin") == before);
}

TEST(AddStored, DataStartsOnA16ByteBoundary) {
  const Bytes data = pattern(1000, 5);
  struct Case {
    std::uint32_t p;
    std::size_t pad;
  };
  // "comp.bin": H = 33, header length L = 35; (0x2C3F6 + 35) mod 16 = 9, so pad = 7.
  const Case cases[] = {{0x2C3F6, 7}, {0x2C3FD, 0}};
  for (const Case& t : cases) {
    CliSandbox box;
    auto plan = normal_image();
    plan.members = {filler_to(t.p)};
    box.write("b.bin", build_image(plan));
    box.write("comp.bin", data);
    const RunResult r = box.run({"b.bin", "/NoCompress", "comp.bin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Adding comp.bin  100.0%\nCombine comp.bin file to b.bin...\n"),
              std::string::npos)
        << r.out;
    const Bytes image = box.read("b.bin");
    const std::size_t l = 35 + t.pad;
    EXPECT_EQ(image[t.p], 33 + t.pad);                                // header size
    EXPECT_EQ(image[t.p + 21], 8 + t.pad);                            // name length
    EXPECT_EQ(tolvan::get_u32(image, t.p + 7), data.size() + t.pad);  // compressed size
    EXPECT_EQ(tolvan::get_u32(image, t.p + 11), data.size());         // original size
    EXPECT_EQ((t.p + l) % 16, 0u);
    EXPECT_EQ(lzh::header_sum_of(ByteView(image).subspan(t.p + 2, 33 + t.pad)), image[t.p + 1]);
    EXPECT_TRUE(bytes_at(image, t.p + l, data.size()) == data);
    const std::size_t after = t.p + l + data.size();
    if (t.pad == 0) {
      EXPECT_EQ(image[after], 0xFF);  // exactly the compressed size bytes follow the header
    } else {
      EXPECT_EQ(image[t.p + 22 + 8], 0x00);  // the byte after the stored name
      for (std::size_t i = 35; i < l; ++i) EXPECT_EQ(image[t.p + i], 0xFF);
      EXPECT_EQ(image[after], 0x00);  // the member file's end mark, then pad - 1 bytes 0xFF
      for (std::size_t i = 1; i < t.pad; ++i) EXPECT_EQ(image[after + i], 0xFF);
    }
    const std::vector<Component> found = components_of(image);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].segment, 0x4045);
    EXPECT_TRUE(found[1].content == data);
  }
}

}  // namespace
}  // namespace tolvan::testing
