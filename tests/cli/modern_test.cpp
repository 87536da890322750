// The modern interface end to end: the entry rule, --help and --version, the exit codes,
// --list (its JSON read back and its figures against "/D"), --check, and the check of an
// image that a run of every add kind made.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "lzh/member_header.h"
#include "support/microcode_records.h"

namespace tolvan::testing {
namespace {

using nlohmann::json;

// An expectation, not an assertion, guards the error stream, so the output is still parsed after a
// failure. The exit status is left to the caller, because a check that finds faults exits with 1
// and yet prints valid JSON. Malformed output makes json::parse throw, which fails the test.
json parse(const RunResult& r) {
  EXPECT_EQ(r.err, "");
  return json::parse(r.out);
}

TEST(Modern, HelpVersionAndExitCodes) {
  CliSandbox box;
  box.write("bios.bin", build_image(normal_image()));
  const RunResult help = box.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("tolvan --check [--json] IMAGE"), std::string::npos);
  EXPECT_NE(help.out.find("Syntax:\n"), std::string::npos);  // the DOS usage follows
  EXPECT_EQ(box.run({"-h"}).out, help.out);
  // Every line fits an 80-column terminal (the DOS usage's one line of exactly 80 included).
  std::size_t from = 0;
  // Walks the text line by line. For "ab\ncd" it takes "ab", moves to 3, finds no further newline,
  // takes "cd" and stops at 5. With no newline left, the length passed to substr is huge and is
  // cut to the rest of the text.
  while (from < help.out.size()) {
    const std::size_t end = help.out.find('\n', from);
    const std::string line = help.out.substr(from, end - from);
    EXPECT_LE(line.size(), 80u) << line;
    from = end == std::string::npos ? help.out.size() : end + 1;
  }
  for (const char* command : {"--add", "--extract", "--release", "-q (errors"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  const RunResult version = box.run({"--version"});
  EXPECT_EQ(version.status, 0);
  // regex_match has to cover the whole output, so an extra line or a missing final newline fails
  // here, which regex_search would let through.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("tolvan [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;

  // The statuses stand for: 0 done, 1 the check found faults, 2 a command line that is refused, 3
  // a file that cannot be read. Give each row at least one argument, because the failure message
  // below reads args[0].
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--frobnicate"}, 2},
      {{"--list"}, 2},
      {{"--unpack", "bios.bin", "dir", "more"}, 2},
      {{"--list", "-v", "bios.bin"}, 0},  // an option, not the image
      {{"--list", "-x", "bios.bin"}, 2},
      {{"--list", "-q", "-v", "bios.bin"}, 2},
      {{"--list", "--yaml", "bios.bin"}, 2},
      {{"--check", "--json"}, 2},
      {{"--list", "missing.bin"}, 3},
      {{"--check", "missing.bin"}, 3},
      {{"--dry-run", "missing.bin", "/D"}, 3},
      {{"--list", "bios.bin"}, 0},
      {{"--check", "--json", "bios.bin"}, 1},  // no System BIOS finish: the sums are stale
  };
  for (const auto& c : cases) {
    const RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "")
                                  << "\n"
                                  << r.err;
    // Only refused command lines and file errors must leave standard output empty. With status 1
    // the verdict itself goes there.
    if (c.status >= 2) {
      EXPECT_EQ(r.out, "") << c.args[0];
    }
  }
  // Checked after the whole table, so a file left behind by one of the runs, failed ones included,
  // shows up here.
  EXPECT_TRUE(box.files() == std::vector<std::string>{"bios.bin"});
}

TEST(Modern, OutputThatCannotBeWrittenIsAFileError) {
  // On Linux, writes to /dev/full fail with "no space left on device", which gives a full disk
  // without having to fill one.
  TOLVAN_POSIX_ONLY("/dev/full");
  CliSandbox box;
  ImagePlan plan = normal_image();
  // With its sums finished the image is sound, so --check would exit with 0 here. The 3 expected
  // below can then come only from the failed write.
  plan.finish = true;
  box.write("bios.bin", build_image(plan));
  // A full disk under a redirected listing: the data is lost, which a script must learn.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", "--json", "bios.bin"},
        {"--check", "bios.bin"},
        {"--version"},
        {"--dry-run", "bios.bin", "/D"}}) {
    const Invocation call = invocation(args, {});
    std::string command = "exec '" + call.program + "'";
    // Starts at 1 because argv[0] is the program name, which exec supplies. The single quotes keep
    // each argument whole as long as the argument holds no single quote itself.
    for (std::size_t i = 1; i < call.argv.size(); ++i) command += " '" + call.argv[i] + "'";
    // Only standard output is redirected. Standard error still reaches the harness, so the message
    // can be checked.
    const RunResult r = box.run_program("/bin/sh", {"-c", command + " > /dev/full"}, {});
    EXPECT_EQ(r.status, 3) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("tolvan: cannot write standard output"), std::string::npos) << r.err;
  }
}

TEST(Modern, ListJsonOfBothLayouts) {
  // Taken by value because the body changes the plan, while the elements of an initializer list
  // are const.
  for (ImagePlan plan : {normal_image(), large_image()}) {
    // The third name holds three bytes that cannot be printed as they are: 01, 1B and FF. It
    // exercises both the shown name and its hex form below.
    plan.members = {member(0x4000, pattern(300, 1), "logo.bmp"),
                    member(0x4086, pci_rom(0x8086, 0x1234, 2), "pci.rom"),
                    member(0x4012, pattern(40, 3), std::string("a\x01\x1b\xff.bin"))};
    // Without the finish the checksums would be stale, and the "holds" expectation further down
    // would fail.
    plan.finish = true;
    const Bytes image = build_image(plan);
    CliSandbox box;
    box.write("bios.bin", image);
    const RunResult r = box.run({"--list", "--json", "bios.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = parse(r);
    EXPECT_EQ(doc["schema"], "tolvan-list/1");
    const std::string layout_name = plan.size == 0x80000 ? "large" : "normal";
    EXPECT_EQ(doc["image"]["layout"], layout_name);
    EXPECT_EQ(doc["image"]["size"], plan.size);
    EXPECT_EQ(doc["image"]["chain_start"], layout_of(image).chain_start);
    EXPECT_EQ(doc["image"]["area_end"], layout_of(image).area_end);
    EXPECT_EQ(doc["system_bios"]["offset"], layout_of(image).system_bios);

    const auto found = read_members(image);
    // Must be an assertion: doc is const, and indexing a const json array past its end is
    // undefined behaviour, so the loop may run only when the counts agree.
    ASSERT_EQ(doc["members"].size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const json& m = doc["members"][i];
      // The listing counts members from 1, so found[0] is member 1. The check's messages number
      // them the same way.
      EXPECT_EQ(m["index"], i + 1);
      EXPECT_EQ(m["offset"], found[i].offset);
      EXPECT_EQ(m["span"], found[i].span);
      EXPECT_EQ(m["load_segment"], found[i].segment);
      EXPECT_EQ(m["method"], "-lh0-");
      EXPECT_EQ(m["crc"]["matches"], true);
      EXPECT_EQ(m["crc"]["computed"], m["crc"]["stored"]);
    }
    EXPECT_EQ(doc["members"][1]["option"], "/pci");
    EXPECT_EQ(doc["members"][1]["item"], "PCI ROM[A]");
    EXPECT_EQ(doc["members"][2]["stored_name"], "a???.bin");
    EXPECT_EQ(doc["members"][2]["stored_name_hex"], "61011bff2e62696e");
    EXPECT_FALSE(doc["members"][0].contains("stored_name_hex"));
    EXPECT_EQ(doc["checksums"]["holds"], true);
    EXPECT_EQ(doc["chain_end"]["reason"], "erased");
  }
}

TEST(Modern, ListNamesAStoredModeMemberAsTheDosListingDoes) {
  // "/NoCompress" pads the header after the name: the name field's 0 byte and what follows
  // it (the CRC, the OS id) are no part of the name.
  ImagePlan plan = normal_image();
  plan.finish = true;
  CliSandbox box;
  box.write("bios.bin", build_image(plan));
  box.write("store.bin", pattern(3000, 6));
  ASSERT_EQ(box.run({"bios.bin", "/NoCompress", "store.bin"}).status, 0);
  const RunResult dos = box.run({"bios.bin", "/D"});
  // The leading space and the newline pin both ends of the name, so a stray character after
  // "store.bin" would fail here before the two listings are compared.
  ASSERT_NE(dos.out.find(" store.bin\n"), std::string::npos) << dos.out;
  const json doc = parse(box.run({"--list", "--json", "bios.bin"}));
  ASSERT_EQ(doc["members"].size(), 1u);
  EXPECT_EQ(doc["members"][0]["stored_name"], "store.bin");
  // A padding byte taken into the name would need the hex form, so the absence of this field shows
  // that the name stopped where it should.
  EXPECT_FALSE(doc["members"][0].contains("stored_name_hex")) << doc["members"][0].dump();
}

// The three space figures of "/D" ("Total compress code space  = 55000h(340.00K)").
std::vector<std::uint32_t> dos_figures(const std::string& out) {
  std::vector<std::uint32_t> figures;
  // Group 2 is the number; group 1 only lets "space " or "size " follow "code ". The sample line
  // yields "55000", read in base 16 as 348160. The figures come out in printed order, which the
  // caller takes as total, used, remain.
  const std::regex line("code (space |size )?[a-z ]*= ([0-9A-F]+)h\\(");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    figures.push_back(static_cast<std::uint32_t>(std::stoul((*it)[2], nullptr, 16)));
  }
  return figures;
}

// The same figures as --list prints them ("Total compress code space  = 348160 bytes").
std::vector<std::uint32_t> modern_figures(const std::string& out) {
  std::vector<std::uint32_t> figures;
  // Accepts a minus sign, as this listing prints a negative remainder in signed decimal. The line
  // about free space before the checksum bytes has no "code " in it, so it is not picked up as a
  // fourth figure.
  const std::regex line("code (space |size )?[a-z ]*= (-?[0-9]+) bytes \\(");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    // The cast wraps a negative number modulo 2^32: -256 becomes FFFFFF00h, the form in which the
    // DOS listing prints it. Both helpers therefore return vectors that compare directly.
    figures.push_back(static_cast<std::uint32_t>(std::stoll((*it)[2])));
  }
  return figures;
}

TEST(Modern, ListFiguresEqualTheDosListing) {
  ImagePlan overfull = normal_image();
  // The content is 0x2C500 = 181504 bytes, and member() stores it uncompressed, so its full size
  // counts as used space.
  overfull.members = {member(0x4013, pattern(0x2C500, 4), "big.bin")};  // negative remain
  ImagePlan large = large_image();
  large.members = {member(0x4000, pattern(1000, 5)), member(0x4001, update_record({}))};
  ImagePlan top = normal_image();
  top.system_bios = SystemBiosPlace::top;
  top.members = {member(0x4002, pattern(77, 6))};
  for (const ImagePlan& plan : {overfull, large, top}) {
    CliSandbox box;
    box.write("bios.bin", build_image(plan));
    const RunResult dos = box.run({"bios.bin", "/D"});
    const std::vector<std::uint32_t> expected = dos_figures(dos.out);
    // Guards the three indexed reads below. If the wording of the DOS listing changes, the test
    // stops here and prints that listing.
    ASSERT_EQ(expected.size(), 3u) << dos.out;
    const json doc = parse(box.run({"--list", "--json", "bios.bin"}));
    const json& space = doc["space"];
    EXPECT_EQ(space["total"], expected[0]);
    EXPECT_EQ(space["used"], expected[1]);
    // The JSON holds the remainder as a signed number. Going through int32_t and then uint32_t
    // gives the wrapped 32-bit pattern that dos_figures returns.
    EXPECT_EQ(static_cast<std::uint32_t>(space["remain"].get<std::int32_t>()), expected[2]);
    // The text listing prints the same figures, in decimal bytes.
    EXPECT_EQ(modern_figures(box.run({"--list", "bios.bin"}).out), expected);
  }
}

// Data that starts as a logo bitmap does ("ORBM"), so that a logo member holding it draws no
// warning.
Bytes logo_data(std::size_t size) {
  // The size must be at least 4, because the marker overwrites the first four bytes and does not
  // lengthen the data.
  Bytes data = pattern(size, 1);
  std::copy_n("ORBM", 4, data.begin());
  return data;
}

TEST(Modern, CheckReportsFaultsByMemberAndExitsOne) {
  ImagePlan plan = normal_image();
  plan.members = {member(0x4000, logo_data(300), "logo.bmp"),
                  member(0x4012, pattern(40, 3), "oem.bin")};
  plan.finish = true;
  Bytes image = build_image(plan);
  CliSandbox box;
  box.write("sound.bin", image);
  const RunResult sound = box.run({"--check", "sound.bin"});
  EXPECT_EQ(sound.status, 0);
  // Compares the whole output, so a warning printed beside the verdict would fail the test too.
  EXPECT_EQ(sound.out, "sound.bin: sound\n");

  const auto found = read_members(image);
  // Flipping one bit changes the stored sum whatever its value was, while the header fields it
  // covers stay intact.
  image[found[1].offset + 1] ^= 1;  // header sum of member 2
  box.write("bad.bin", image);
  const RunResult bad = box.run({"--check", "bad.bin"});
  EXPECT_EQ(bad.status, 1);
  char line[64];
  // Ends before the sums themselves, which the test leaves open. The text takes at most 50
  // characters with an eight-digit offset, so it fits the buffer.
  std::snprintf(line, sizeof line, "member 2 (OEM0 CODE) at 0x%X: header sum is ", found[1].offset);
  // rfind from position 0 is a "starts with" test: this fault has to be the first thing printed.
  EXPECT_EQ(bad.out.rfind(line, 0), 0u) << bad.out;

  const RunResult bad_json = box.run({"--check", "--json", "bad.bin"});
  EXPECT_EQ(bad_json.status, 1);
  const json doc = parse(bad_json);
  EXPECT_EQ(doc["schema"], "tolvan-check/1");
  EXPECT_EQ(doc["sound"], false);
  bool named = false;
  for (const json& f : doc["faults"]) {
    // One fault must match on all four fields, and other faults may stand beside it. The kind is
    // compared first, so the other keys are looked up only in header-sum faults; a const json
    // needs a key to exist when it is indexed.
    named |= f["kind"] == "header-sum" && f["member"] == 2 && f["offset"] == found[1].offset &&
             f["type"] == "OEM0 CODE";
  }
  EXPECT_TRUE(named) << doc.dump(2);
}

// A header sum that holds only with the load offset word read as 0: only option-ROM readers
// (the ISA extract among them) read it so. The check and the tool's own extract agree.
TEST(Modern, AHeaderSumThatNeedsTheOffsetZeroedIsSoundOnlyWhereTheExtractZeroesIt) {
  // The one status per row serves three expectations: the check's exit code, the extract's exit
  // code, and whether the extract reports a header sum error.
  const struct {
    std::uint16_t segment;
    std::vector<std::string> extract;
    int check_status;
  } cases[] = {{0x4012, {"/oem0", "extract"}, 1}, {0x40A0, {"/isa", "extract"}, 0}};
  for (const auto& c : cases) {
    Bytes m = make_stored_member({c.segment, 0, "m.bin", pattern(100, 7)});
    // The sum adds up the header bytes, so the new word shifts it by 0x34 + 0x12 = 0x46. A reader
    // that takes the word as it stands sees a mismatch; one that reads it as 0 still gets the
    // stored sum.
    put_u16(m, lzh::member_field::kLoadOffset, 0x1234);  // after the sum was taken
    ImagePlan plan = normal_image();
    // Hands over the finished member bytes with the other fields left empty, since a header built
    // anew would carry a matching sum and spoil the case.
    plan.members = {{0, 0, "", {}, m}};
    // The finish comes after the change to the member, so the image checksums cover it and the
    // header sum is the only thing in question.
    plan.finish = true;
    CliSandbox box;
    box.write("b.bin", build_image(plan));
    const RunResult check = box.run({"--check", "b.bin"});
    EXPECT_EQ(check.status, c.check_status) << check.out;
    const RunResult extract = box.run({"b.bin", c.extract[0], c.extract[1], "/err"}, "out.bin\n");
    EXPECT_EQ(extract.status, c.check_status) << extract.out;
    EXPECT_EQ(extract.out.find("Header sum error") != std::string::npos, c.check_status == 1)
        << extract.out;
  }
}

// The area checksum bytes in the free space (checksum page 0x3B000, area end 0x3C000): a
// warning, no fault, and the space figures say how much free space lies before them.
TEST(Modern, ChecksumBytesInTheFreeSpaceAreNamedAndCounted) {
  ImagePlan plan = normal_image();
  plan.checksum_page_word = 0xB000;
  plan.members = {member(0x4012, pattern(40, 3), "oem.bin")};
  plan.finish = true;
  const Bytes image = build_image(plan);
  const auto found = read_members(image);
  // The first byte after the only member, which is where the free space begins.
  const std::uint64_t end = found[0].offset + found[0].span;
  CliSandbox box;
  box.write("b.bin", image);

  const RunResult check = box.run({"--check", "--json", "b.bin"});
  EXPECT_EQ(check.status, 0) << check.out;
  const json verdict = parse(check);
  EXPECT_EQ(verdict["faults"], json::array());
  ASSERT_EQ(verdict["warnings"].size(), 1u) << verdict.dump(2);
  EXPECT_EQ(verdict["warnings"][0]["kind"], "split-free-space");
  EXPECT_EQ(verdict["warnings"][0]["offset"], 0x3BFFE);

  const json list = parse(box.run({"--list", "--json", "b.bin"}));
  const json& free = list["space"]["free"];
  EXPECT_EQ(free["from"], end);
  EXPECT_EQ(free["to"], 0x3C000);
  EXPECT_EQ(free["bytes"], 0x3C000 - end);
  // Two less than the full count: the checksum bytes take 0x3BFFE and 0x3BFFF, the last two before
  // the area end at 0x3C000.
  EXPECT_EQ(free["before_checksums"], 0x3BFFE - end);
  EXPECT_EQ(free["cut_by"], "the area checksum bytes");

  const RunResult text = box.run({"--list", "b.bin"});
  char line[96];
  std::snprintf(line, sizeof line,
                "Free space before the area checksum bytes at 0x3BFFE = %u bytes (",
                static_cast<unsigned>(0x3BFFE - end));
  EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
}

TEST(Modern, AnImageMadeByEveryAddKindChecksSound) {
  ImagePlan plan = large_image();
  plan.btvga_marker = 0x1C000;
  plan.finish = true;
  CliSandbox box;
  box.write("bios.bin", build_image(plan));
  box.write("logo.bmp", tiny_bmp());
  box.write("vga.rom", pci_rom(0x1002, 0x4742, 1));
  box.write("pci.rom", pci_rom(0x8086, 0x1229, 2));
  box.write("isa.rom", isa_rom(3));
  box.write("isa2.rom", isa_rom(4));
  box.write("raw.bin", pattern(5000, 5));
  box.write("store.bin", pattern(3000, 6));
  box.write_text("doc.txt", "A document\nof two lines\n");
  box.write("tool.exe", executable(2, pattern(700, 7)));
  box.write("code.bin", update_record({}));
  box.write("flash.bin", pattern(2000, 8));
  box.write("btvga.rom", isa_rom(9, 4));  // 55 AA and a byte sum of 0
  // Argument order matters: /isa takes its file and then an optional address, given for the first
  // ROM and left out for the second, while /other takes the address before the file. The same
  // raw.bin goes in under three commands.
  const RunResult r = box.run(
      {"bios.bin",    "/logo",     "logo.bmp",  "/vga",    "vga.rom",  "/pci",     "pci.rom",
       "/isa",        "isa.rom",   "C800:0",    "/isa",    "isa2.rom", "/oem3",    "raw.bin",
       "/NoCompress", "store.bin", "/mib",      "doc.txt", "/oem1",    "tool.exe", "/cpucode",
       "code.bin",    "/qelflash", "flash.bin", "/other",  "4046:0",   "raw.bin",  "/group",
       "raw.bin",     "/btvga",    "btvga.rom", "/err"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The run gives 14 add commands but the chain holds 13 members, so one of them adds no member
  // there. Adjust this count when a command is added or dropped.
  EXPECT_EQ(read_members(box.read("bios.bin")).size(), 13u);
  // The image was finished before the run changed it, so status 0 shows that the run brought the
  // sums up to date itself. Warnings would not fail this, as they leave the status at 0.
  const RunResult check = box.run({"--check", "bios.bin"});
  EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace
}  // namespace tolvan::testing
