// --unpack and --repack end to end: images made by a run of every add kind unpack into a
// folder and repack byte for byte; a changed payload, a removed entry and a new entry each
// give the expected chain, a sound image, and members an independent LZH tool accepts;
// folders and manifests that would have the tool write or read outside the folder are
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "inspect/check.h"

namespace tolvan::testing {
namespace {

using nlohmann::json;

bool lhasa_available() {
  return std::system("command -v lhasa >/dev/null 2>&1") == 0;
}

std::string faults_of(ByteView image) {
  std::string out;
  for (const inspect::Fault& f : inspect::check_image(image)) out += f.line() + "\n";
  return out;
}

json read_manifest(const CliSandbox& box, const std::string& dir) {
  const Bytes text = box.read(dir + "/manifest.json");
  return json::parse(std::string(text.begin(), text.end()));
}

void write_manifest(const CliSandbox& box, const std::string& dir, const json& manifest) {
  box.write_text(dir + "/manifest.json", manifest.dump(2));
}

// The image after a run of every add kind: option ROMs in their slots (an ISA ROM with an
// address), logos from bitmaps, micro code from an executable, a MIB document, a group ROM,
// an "/other" module and a "/NoCompress" member.
Bytes every_add_kind(CliSandbox& box, const ImagePlan& plan) {
  box.write("b.bin", build_image(plan));
  box.write("vga.rom", pci_rom(0x1002, 0x4750, 1, 16));
  box.write("pci.rom", pci_rom(0x8086, 0x1229, 2));
  box.write("isa.rom", isa_rom(3));
  box.write("cpu.exe", executable(2, pattern(2048, 4)));
  box.write("logo.bmp", tiny_bmp());
  box.write("epa.bmp", tiny_bmp());
  box.write_text("doc.txt", "A MIB document\nwith two lines\n");
  box.write("group.bin", pattern(700, 5));
  box.write("other.bin", bytes_of("an /other module, compressed: aaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  box.write("raw.bin", pattern(333, 6));
  // Only the first command's "/groupN" carries a group number.
  const RunResult r =
      box.run({"b.bin",   "/group3",  "group.bin", "/vga",        "vga.rom",  "/pci",
               "pci.rom", "/isa",     "isa.rom",   "C800:0",      "/cpucode", "cpu.exe",
               "/logo",   "logo.bmp", "/epa",      "epa.bmp",     "/mib",     "doc.txt",
               "/other",  "8000:0",   "other.bin", "/NoCompress", "raw.bin",  "/err"});
  EXPECT_EQ(r.status, 0) << r.out;
  return box.read("b.bin");
}

class UnpackRepack : public ::testing::TestWithParam<bool> {
 protected:
  ImagePlan plan() const { return GetParam() ? large_image() : normal_image(); }
};

INSTANTIATE_TEST_SUITE_P(Layouts, UnpackRepack, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "large" : "normal";
                         });

TEST_P(UnpackRepack, AnUnchangedFolderRebuildsTheImageByteForByte) {
  CliSandbox box;
  const Bytes image = every_add_kind(box, plan());
  ASSERT_EQ(segments_of(image),
            (std::vector<std::uint16_t>{0x402C, 0x4080, 0x4086, 0x40A0, 0x4001, 0x4000, 0x4002,
                                        0x400F, 0x8000, 0x4045}));

  const RunResult u = box.run({"--unpack", "b.bin", "dir"});
  ASSERT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(u.out, "");  // messages go to standard error
  const json m = read_manifest(box, "dir");
  EXPECT_EQ(m["schema"], "tolvan-bundle/1");
  ASSERT_EQ(m["entries"].size(), 10u);
  EXPECT_EQ(m["entries"][0]["index"], 1);
  EXPECT_EQ(m["entries"][0]["option"], "/group");
  EXPECT_EQ(m["entries"][1]["option"], "/vga");
  EXPECT_EQ(m["entries"][3]["load_address"], "40A0:C800");
  EXPECT_EQ(m["entries"][5]["option"], "/logo");
  EXPECT_TRUE(box.exists("dir/" + m["entries"][5]["bmp"]["file"].get<std::string>()));
  EXPECT_TRUE(m["entries"][9]["align16"].get<bool>());
  for (const json& e : m["entries"]) EXPECT_FALSE(e.contains("problem")) << e.dump();

  const RunResult same = box.run({"--repack", "b.bin", "dir", "--output", "out.bin"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(box.read("out.bin"), image);
  const RunResult in_place = box.run({"--repack", "b.bin", "dir"});
  ASSERT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_NE(in_place.err.find("b.bin is unchanged"), std::string::npos) << in_place.err;
  EXPECT_EQ(box.read("b.bin"), image);
}

TEST_P(UnpackRepack, ChangedRemovedAndNewEntriesGiveTheExpectedChain) {
  CliSandbox box;
  const Bytes image = every_add_kind(box, plan());
  ASSERT_EQ(box.run({"--unpack", "b.bin", "dir"}).status, 0);
  json m = read_manifest(box, "dir");

  // The EPA logo is removed; the MIB document gets new bytes; a second PCI ROM is added.
  const Bytes doc = bytes_of("-MIB- rewritten by hand, stored as it is now");
  box.write("dir/" + m["entries"][7]["data"]["file"].get<std::string>(), doc);
  m["entries"].erase(6);
  const Bytes pci2 = pci_rom(0x10EC, 0x8139, 7);
  box.write("dir/rtl.rom", pci2);
  m["entries"].push_back({{"add", {{"option", "/pci"}, {"file", "rtl.rom"}}}});
  write_manifest(box, "dir", m);

  std::vector<std::string> files = box.files();
  const RunResult r = box.run({"--repack", "b.bin", "dir", "--output", "out.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.read("b.bin"), image);  // the image itself stays as it was
  // The adds' work files were made elsewhere: the directory only gained the output.
  files.push_back("out.bin");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(box.files(), files);
  const Bytes out = box.read("out.bin");
  EXPECT_EQ(faults_of(out), "");

  const std::vector<Component> before = components_of(image);
  const std::vector<Component> after = components_of(out);
  ASSERT_EQ(after.size(), 10u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(after[i].offset, before[i].offset) << i;
  EXPECT_EQ(after[6].segment, before[7].segment);
  EXPECT_EQ(after[6].name, "doc.txt");
  EXPECT_EQ(after[6].content, doc);
  EXPECT_EQ(after[7].segment, before[8].segment);  // "/other" moved down; the EPA logo is gone
  EXPECT_EQ(after[8].segment, before[9].segment);
  EXPECT_EQ(after[8].content, before[9].content);
  EXPECT_EQ((after[8].offset + tolvan::get_u8(out, after[8].offset) + 2u) % 16, 0u);
  EXPECT_EQ(after[9].segment, 0x4087);  // the next free PCI slot
  EXPECT_EQ(after[9].name, "rtl.rom");
  EXPECT_EQ(after[9].content, pci2);

  if (!lhasa_available()) {
    std::fprintf(stderr,
                 "\n*** lhasa is not on PATH: the LZH check of the repack is SKIPPED ***\n\n");
    GTEST_SKIP() << "lhasa not installed";
  }
  for (const FoundMember& f : read_members(out)) {
    Bytes member = bytes_at(out, f.offset, f.span - 1);
    tolvan::put_u16(member, 15, 0);  // the ISA address lies outside the header sum
    member.push_back(0);
    box.write("member.lzh", member);
    const std::string command = "cd '" + box.dir().string() + "' && lhasa t member.lzh >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << f.name;
  }
}

// DIR is never followed through a link (to a folder, or to nothing yet), so no file of the
// unpack lands outside it; a DIR named through a link above it is the user's own choice.
TEST(UnpackRepackFolders, AnUnpackNeverWritesThroughALinkedFolder) {
  TOLVAN_POSIX_ONLY("symbolic links made on the Linux side");
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  const std::filesystem::path outside = box.dir().parent_path() / "outside";
  std::filesystem::create_directory(outside);
  std::filesystem::create_directory_symlink(outside, box.path("to-folder"));
  std::filesystem::create_directory_symlink(outside / "new", box.path("to-nothing"));
  for (const std::string dir : {"to-folder", "to-nothing", "to-folder/"}) {
    const RunResult r = box.run({"--unpack", "b.bin", dir});
    EXPECT_EQ(r.status, 1) << dir;
    EXPECT_EQ(r.err, "tolvan: " + dir +
                         ": a symbolic link, which an unpack does not follow; name the folder "
                         "itself\n")
        << dir;
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << dir;
  }
  std::filesystem::create_directory_symlink(box.dir(), box.path("above"));
  EXPECT_EQ(box.run({"--unpack", "b.bin", "above/dir"}).status, 0);
  EXPECT_TRUE(box.exists("dir/manifest.json"));
}

// A write that fails halfway (here at a file-size limit, as at a full disk) leaves nothing of
// the unpack: the folder it made goes, a folder that was there stays empty, and the next
// unpack into it is not refused as "not empty".
TEST(UnpackRepackFolders, AnUnpackThatFailsLeavesNothingBehind) {
  TOLVAN_POSIX_ONLY("ulimit -f and SIGXFSZ");
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {member(0x4012, pattern(20000, 1), "small.bin"),
                  member(0x4013, pattern(90000, 2), "large.bin")};
  box.write("b.bin", build_image(plan));
  std::filesystem::create_directory(box.path("empty"));
  for (const std::string dir : {"new", "empty"}) {
    const Invocation call = invocation({"--unpack", "b.bin", dir}, {});
    std::string command = "ulimit -f 128; trap '' XFSZ; exec '" + call.program + "'";
    for (std::size_t i = 1; i < call.argv.size(); ++i) command += " '" + call.argv[i] + "'";
    const RunResult r = box.run_program("/bin/sh", {"-c", command}, {});
    EXPECT_EQ(r.status, 3) << dir << r.err;
    EXPECT_EQ(r.err, "tolvan: " + dir +
                         ": cannot write 02-oem1-code.bin: File too large; nothing is left of "
                         "this unpack: free space, and unpack again\n")
        << dir;
    EXPECT_EQ(box.exists(dir), dir == "empty");
    if (dir == "empty") {
      EXPECT_TRUE(std::filesystem::is_empty(box.path(dir)));
    }
    const RunResult again = box.run({"--unpack", "b.bin", dir});
    EXPECT_EQ(again.status, 0) << dir << again.err;
  }
}

TEST(UnpackRepackFolders, FoldersAndManifestsThatLeaveTheFolderAreRefused) {
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  std::filesystem::create_directory(box.path("full"));
  box.write_text("full/keep.txt", "mine");
  const RunResult full = box.run({"--unpack", "b.bin", "full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("full: the folder is not empty"), std::string::npos) << full.err;
  EXPECT_EQ(box.run({"--unpack", "b.bin", "b.bin"}).status, 1);  // not a folder
  EXPECT_EQ(box.run({"--unpack", "b.bin"}).status, 2);
  EXPECT_EQ(box.run({"--repack", "b.bin", "full", "--output", ""}).status, 2);
  EXPECT_EQ(box.run({"--unpack", "missing.bin", "x"}).status, 3);
  box.write("small.bin", Bytes(0x1000, 0xFF));
  EXPECT_EQ(box.run({"--unpack", "small.bin", "x"}).status, 1);
  EXPECT_FALSE(box.exists("x"));  // no folder is left for an image that cannot be read
  std::filesystem::remove(box.path("small.bin"));

  // Names in the folder come from the chain index and the type, never from a stored name.
  auto hostile = normal_image();
  hostile.members = {member(0x4012, bytes_of("oem code"), "../../evil.bin"),
                     member(0x4000, bytes_of("logo"), "/tmp/evil.bmp")};
  hostile.finish = true;
  box.write("h.bin", build_image(hostile));
  ASSERT_EQ(box.run({"--unpack", "h.bin", "h"}).status, 0);
  EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin", "full", "h", "h.bin"}));
  std::vector<std::string> inside;
  for (const auto& f : std::filesystem::directory_iterator(box.path("h"))) {
    inside.push_back(f.path().filename().string());
  }
  std::sort(inside.begin(), inside.end());
  EXPECT_EQ(inside,
            (std::vector<std::string>{"01-oem0-code.bin", "01-oem0-code.lzh", "02-logo-bitmap.bin",
                                      "02-logo-bitmap.lzh", "manifest.json"}));
  EXPECT_EQ(read_manifest(box, "h")["entries"][0]["stored_name"], "../../evil.bin");

  auto plan = normal_image();
  plan.members = {member(0x4012, bytes_of("oem code"), "oem.bin")};
  plan.finish = true;
  box.write("c.bin", build_image(plan));
  ASSERT_EQ(box.run({"--unpack", "c.bin", "dir"}).status, 0);
  json m = read_manifest(box, "dir");
  box.write_text("outside.bin", "not to be read into the image");
  m["entries"][0]["data"]["file"] = "../outside.bin";
  write_manifest(box, "dir", m);
  const Bytes before = box.read("c.bin");
  const RunResult r = box.run({"--repack", "c.bin", "dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"../outside.bin\" is not a file name inside the folder"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(box.read("c.bin"), before);
  EXPECT_EQ(box.run({"--repack", "c.bin", "nodir"}).status, 3);
}

// A member the image gained after the unpack (a DOS add appends it behind the members the
// folder knows) is not in the manifest; a repack must not take it for an entry the user
// removed and release it.
// A manifest that a reader could take for "no entries" (a second "entries" key, a null
// list) released every member with status 0; it is refused, and a long stored name is
// quoted by its start and its length.
TEST(UnpackRepackFolders, ManifestsReadStrictlyAndQuotedBriefly) {
  auto plan = normal_image();
  plan.members = {member(0x4012, bytes_of("oem code"), "oem.bin"),
                  member(0x4000, bytes_of("logo"), "logo.bmp")};
  plan.finish = true;
  const Bytes image = build_image(plan);
  CliSandbox box;
  box.write("b.bin", image);
  ASSERT_EQ(box.run({"--unpack", "b.bin", "dir"}).status, 0);
  const std::string text = read_manifest(box, "dir").dump(2);
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    return t.replace(t.find(from), from.size(), to);
  };
  const std::string long_name(4 << 20, 'n');
  const struct {
    std::string manifest;
    std::string message;
  } cases[] = {
      {edited("\"entries\": [", "\"entries\": [], \"entries\": ["),
       "the key \"entries\" appears twice in one object"},
      {edited("\"entries\": [", "\"entries\": null, \"was\": ["), "\"entries\" must be a list"},
      {edited("\"oem.bin\"", "\"" + long_name + "\""),
       "entry 0: the stored name \"" + std::string(64, 'n') +
           "...\" (4194304 bytes) is longer than a member header holds (255 bytes)"},
  };
  for (const auto& c : cases) {
    box.write_text("dir/manifest.json", c.manifest);
    const RunResult r = box.run({"--repack", "b.bin", "dir"});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, "tolvan: dir/manifest.json: " + c.message + "\ntolvan: b.bin is unchanged\n");
    EXPECT_TRUE(box.read("b.bin") == image) << c.message;
  }
}

TEST(UnpackRepackFolders, AFolderOlderThanTheImageIsRefused) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {member(0x4012, bytes_of("oem code"), "oem.bin")};
  plan.finish = true;
  box.write("c.bin", build_image(plan));
  ASSERT_EQ(box.run({"--unpack", "c.bin", "dir"}).status, 0);
  box.write("new.bin", bytes_of("OEM code added later"));
  ASSERT_EQ(box.run({"c.bin", "/oem1", "new.bin"}).status, 0);
  const Bytes image = box.read("c.bin");
  ASSERT_EQ(segments_of(image), (std::vector<std::uint16_t>{0x4012, 0x4013}));

  const RunResult r = box.run({"--repack", "c.bin", "dir"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("unpack the image again"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("released"), std::string::npos) << r.err;
  EXPECT_EQ(box.read("c.bin"), image);
}

// A folder may come from someone else: a symbolic link in it, to a file of this system, is
// never read into the image (neither an unpacked member's file, a new entry's file, nor the
// manifest itself).
TEST(UnpackRepackFolders, SymbolicLinksInTheFolderAreNotFollowed) {
  TOLVAN_POSIX_ONLY("symbolic links made here are POSIX links, which wine opens as their targets");
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {member(0x4012, bytes_of("oem code"), "oem.bin")};
  plan.finish = true;
  box.write("c.bin", build_image(plan));
  box.write_text("secret.txt", "a private key, not to be read into the image");
  const Bytes before = box.read("c.bin");
  ASSERT_EQ(box.run({"--unpack", "c.bin", "dir"}).status, 0);
  const json m = read_manifest(box, "dir");
  const std::string data = "dir/" + m["entries"][0]["data"]["file"].get<std::string>();

  const auto link_to_secret = [&](const std::string& name) {
    std::filesystem::remove(box.path(name));
    std::filesystem::create_symlink(box.path("secret.txt"), box.path(name));
  };
  link_to_secret(data);
  RunResult r = box.run({"--repack", "c.bin", "dir", "--output", "out.bin"});
  EXPECT_EQ(r.status, 3) << r.err;  // the file could not be read
  EXPECT_NE(r.err.find("symbolic links in the folder are not followed"), std::string::npos)
      << r.err;
  EXPECT_FALSE(box.exists("out.bin"));

  std::filesystem::remove(box.path(data));
  box.write(data, bytes_of("oem code"));
  json added = m;
  added["entries"].push_back({{"add", {{"option", "/oem1"}, {"file", "new.bin"}}}});
  write_manifest(box, "dir", added);
  link_to_secret("dir/new.bin");
  r = box.run({"--repack", "c.bin", "dir", "--output", "out.bin"});
  EXPECT_EQ(r.status, 3) << r.err;  // the file could not be read
  EXPECT_NE(r.err.find("symbolic links in the folder are not followed"), std::string::npos)
      << r.err;
  EXPECT_FALSE(box.exists("out.bin"));

  std::filesystem::rename(box.path("dir/manifest.json"), box.path("manifest.json"));
  std::filesystem::create_symlink(box.path("manifest.json"), box.path("dir/manifest.json"));
  r = box.run({"--repack", "c.bin", "dir"});
  EXPECT_EQ(r.status, 3) << r.err;  // the file could not be read
  EXPECT_NE(r.err.find("symbolic links in the folder are not followed"), std::string::npos)
      << r.err;
  EXPECT_EQ(box.read("c.bin"), before);
}

// A new entry's file is read as a component file of an add: one at a time, and refused
// above the size an add takes, so a manifest naming a large file many times cannot exhaust
// the memory.
TEST(UnpackRepackFolders, NewEntriesReadTheirFilesAsAnAddDoes) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {member(0x4012, bytes_of("oem code"), "oem.bin")};
  plan.finish = true;
  box.write("c.bin", build_image(plan));
  ASSERT_EQ(box.run({"--unpack", "c.bin", "dir"}).status, 0);
  json m = read_manifest(box, "dir");
  {
    std::ofstream big(box.path("dir/big.bin"), std::ios::binary);
    big.seekp((16 << 20) + 1 - 1);
    big.put('\0');
  }
  for (int i = 0; i < 3; ++i) {
    m["entries"].push_back({{"add", {{"option", "/oem1"}, {"file", "big.bin"}}}});
  }
  write_manifest(box, "dir", m);
  const RunResult r = box.run({"--repack", "c.bin", "dir", "--output", "out.bin"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("big.bin has 16777217 bytes, more than the 16777216"), std::string::npos)
      << r.err;
  EXPECT_FALSE(box.exists("out.bin"));
}

}  // namespace
}  // namespace tolvan::testing
