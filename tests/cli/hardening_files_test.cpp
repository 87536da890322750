// The files around the image: work files never written through a link, bounded input of
// regular files only, read-only images, and write-backs that keep the image's identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "cli/process_runner.h"
#include "formats/logo_bitmap.h"
#include "image/image_checksums.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kPciSegment = 0x4086;

// An image with a logo, CPU micro code and a PCI ROM, so that a listing, an extract and an
// option-ROM add each go through their work files.
Bytes image_with_members() {
  auto plan = normal_image();
  const Bytes logo = formats::convert_bmp_to_logo(tiny_bmp(), formats::LogoMode::logo, 0).logo;
  plan.members = {{0x4000, 0, "logo.bmp", logo, std::nullopt},
                  {0x4001, 0, "cpucode.bin", pattern(2048, 9), std::nullopt},
                  {kPciSegment, 0, "old.rom", pci_rom(0x1111, 0x2222, 5), std::nullopt}};
  return build_image(plan);
}

const std::map<std::string, Bytes>& component_files() {
  static const std::map<std::string, Bytes> files = {
      {"raw.bin", pattern(3000, 1)},
      {"p.rom", pci_rom(0x3333, 0x4444, 6)},
      {"prog.exe", executable(2, pattern(1500, 4))},
      {"pic.bmp", tiny_bmp()},
      {"doc.txt", bytes_of("first line\nsecond\n")},
      {"ORVINEPA.EXE", executable(2, pattern(900, 7))},
      {"ACPITBL.EXE", executable(2, pattern(600, 8))},
      {"DSDT.AML", pattern(300, 3)},
  };
  return files;
}

enum class Hostile { link_to_file, link_to_folder, folder, pipe };

const char* name_of(Hostile h) {
  switch (h) {
    case Hostile::link_to_file:
      return "link to an outside file";
    case Hostile::link_to_folder:
      return "link to an outside folder";
    case Hostile::folder:
      return "folder";
    case Hostile::pipe:
      return "named pipe";
  }
  return "";
}

// Every file and folder below `root`, with the bytes of each file.
std::map<std::string, Bytes> snapshot(const fs::path& root) {
  std::map<std::string, Bytes> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    all[rel] = e.is_regular_file() ? read_file(e.path()) : Bytes{};
  }
  return all;
}

TEST(HardeningFiles, NoWorkFileIsWrittenThroughALink) {
  struct Case {
    std::string work_file;
    std::vector<std::string> args;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"bios.rom", {"/oem0", "raw.bin"}, ""},
      {"original.tmp", {"/pci", "extract"}, "out.rom\n"},
      {"FILE_BUF.BIN", {"/pci", "extract"}, "out.rom\n"},
      {"original.tmp", {"/D"}, ""},
      {"FILE_BUF.BIN", {"/D"}, ""},
      {"CPU_FILE.STV", {"/D"}, ""},
      {"FILE_BUF.STV", {"/pci", "p.rom"}, ""},
      {"original.tmp", {"/pci", "p.rom"}, ""},
      {"FILE_TEM.STV", {"/oem1", "prog.exe"}, ""},
      {"OrvinBmp.bmp", {"/logo1", "pic.bmp"}, ""},
      {"OrvinMIB.doc", {"/mib", "doc.txt"}, ""},
      {"StdBMP.BMP", {"/logo", "extract"}, "out.bmp\n"},
      {"ORVINEPA.BIN", {"/epa"}, ""},
      {"ACPITBL.BIN", {"/acpitbl"}, ""},
  };
  const Bytes image = image_with_members();
  for (const Hostile hostile :
       {Hostile::link_to_file, Hostile::link_to_folder, Hostile::folder, Hostile::pipe}) {
    for (const Case& c : cases) {
      const std::string what = std::string(name_of(hostile)) + " as " + c.work_file + " for " +
                               ::testing::PrintToString(c.args);
      CliSandbox box;
      const fs::path outside = box.dir().parent_path() / "outside";
      fs::create_directories(outside / "folder");
      write_file(outside / "victim", bytes_of("precious"));
      write_file(outside / "folder" / "kept", bytes_of("kept"));
      box.write("b.bin", image);
      for (const auto& [name, bytes] : component_files()) box.write(name, bytes);
      const fs::path work = box.path(c.work_file);
      switch (hostile) {
        case Hostile::link_to_file:
          fs::create_symlink(outside / "victim", work);
          break;
        case Hostile::link_to_folder:
          fs::create_directory_symlink(outside / "folder", work);
          break;
        case Hostile::folder:
          fs::create_directory(work);
          write_file(work / "inside", bytes_of("inside"));
          break;
        case Hostile::pipe:
          ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0);
          break;
      }
      const auto before = snapshot(outside);

      std::vector<std::string> args = {"b.bin"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Running run(box.dir(), args, {c.input});
      const RunResult r = run.finish(20s);
      EXPECT_NE(r.status, -1) << what << ": the run hung";
      EXPECT_EQ(snapshot(outside), before) << what << "\n" << r.out;
      if (hostile == Hostile::folder) {
        EXPECT_EQ(read_file(work / "inside"), bytes_of("inside")) << what;
      }
      for (const char* extract : {"out.rom", "out.bmp"}) {
        if (fs::exists(fs::symlink_status(box.path(extract)))) {
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.path(extract))))
              << what << ": " << extract << " is left a link";
        }
      }
      EXPECT_TRUE(temporaries_in(box.dir()).empty()) << what;
    }
  }
}

// The files a command takes by its own name (the default sources, and what the tool makes
// of them) may be another user's links: they are refused, never read through, so that no
// file of theirs, or one only this user may read, goes into the image.
TEST(HardeningFiles, DefaultSourcesAreNeverReadThroughALink) {
  TOLVAN_POSIX_ONLY("symbolic links made on the Linux side");
  const Bytes secret = pattern(700, 9);
  const Bytes secret_member = make_member_file({0x4000, 0, "secret.bin", secret, std::nullopt});
  struct Case {
    std::string option;
    std::string linked;                       // the name that is a link to the outside file
    Bytes outside;                            // what the outside file holds
    std::map<std::string, Bytes> files = {};  // the other files in the folder
  };
  const std::vector<Case> cases = {
      {"/logo", "i:\\eprom\\D4LOGO.BMP", secret_member},
      {"/vsa", "i:\\eprom\\vsa66.bin", secret_member},
      {"/acpi", "ACPITBL.BIN", secret},
      {"/hpm", "SMI.BIN", secret},
      {"/hpc", "HPM.EXE", executable(2, secret)},
      {"/cpucode", "CPUCODE.EXE", executable(2, secret)},
      {"/epa", "ORVINEPA.EXE", executable(2, secret)},
      {"/acpitbl", "ACPITBL.EXE", executable(2, secret)},
      {"/acpitbl", "DSDT.AML", secret, {{"ACPITBL.EXE", executable(2, pattern(600, 8))}}},
  };
  for (const Case& c : cases) {
    const std::string what = c.option + " with " + c.linked + " a link";
    CliSandbox box;
    const Bytes image = build_image(normal_image());
    box.write("b.bin", image);
    box.write("raw.bin", pattern(3000, 1));
    for (const auto& [name, bytes] : c.files) box.write(name, bytes);
    const fs::path outside = box.dir().parent_path() / "outside.bin";
    write_file(outside, c.outside);
    fs::create_symlink(outside, box.path(c.linked));

    const RunResult r = box.run({"b.bin", c.option, "/oem0", "raw.bin", "/err"});
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.linked + " is a symbolic link, not read for a default file\n"),
              std::string::npos)
        << what << "\n"
        << r.out;
    EXPECT_EQ(segments_of(box.read("b.bin")), std::vector<std::uint16_t>{0x4012}) << what;
    for (const Component& found : components_of(box.read("b.bin"))) {
      EXPECT_FALSE(found.content == secret) << what << ": the outside file went into the image";
    }
    EXPECT_TRUE(read_file(outside) == c.outside) << what;
  }
  // A dry run starts from the work files the folder holds, but not through a link.
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  const fs::path outside = box.dir().parent_path() / "outside.bin";
  write_file(outside, secret);
  fs::create_symlink(outside, box.path("ACPITBL.BIN"));
  const RunResult dry = box.run({"--dry-run", "b.bin", "/acpi"});
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find(kBanner + "Not found ACPITBL.BIN file !!!\n"), std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find("Adding"), std::string::npos) << dry.out;
}

// The default report and comparison pages, names the user did not type, replace a link (or a second
// hard link of another file) under its name; an --output the user typed is followed, as other tools
// follow it.
TEST(HardeningFiles, TheDefaultReportPageIsNeverWrittenThroughALink) {
  TOLVAN_POSIX_ONLY("symbolic links and hard links made on the Linux side");
  for (const bool hard : {false, true}) {
    CliSandbox box;
    box.write("b.bin", image_with_members());
    const fs::path victim = box.dir().parent_path() / "victim";
    write_file(victim, bytes_of("precious"));
    if (hard) {
      fs::create_hard_link(victim, box.path("b.bin.html"));
    } else {
      fs::create_symlink(victim, box.path("b.bin.html"));
    }
    if (hard) {
      fs::create_hard_link(victim, box.path("b.bin.diff.html"));
    } else {
      fs::create_symlink(victim, box.path("b.bin.diff.html"));
    }
    const RunResult r = box.run({"--report", "b.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    const RunResult d = box.run({"--report-diff", "b.bin", "b.bin"});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(read_file(victim), bytes_of("precious")) << (hard ? "hard link" : "link");
    for (const char* page : {"b.bin.html", "b.bin.diff.html"}) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.path(page)))) << page;
      EXPECT_TRUE(box.read(page).size() > 1000) << page;
    }
  }
  CliSandbox box;
  box.write("b.bin", image_with_members());
  box.write("page.html", bytes_of("old page"));
  fs::create_symlink(box.path("page.html"), box.path("typed.html"));
  const RunResult r = box.run({"--report", "b.bin", "--output", "typed.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(box.path("typed.html")));
  EXPECT_TRUE(box.read("page.html").size() > 1000);
}

TEST(HardeningFiles, AnExtractThroughALinkedOriginalGivesARegularFile) {
  CliSandbox box;
  const fs::path victim = box.dir().parent_path() / "victim";
  write_file(victim, bytes_of("precious"));
  box.write("b.bin", image_with_members());
  fs::create_symlink(victim, box.path("original.tmp"));
  const RunResult r = box.run({"b.bin", "/pci", "extract"}, "out.rom\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(victim), bytes_of("precious"));
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(box.path("out.rom"))));
  EXPECT_EQ(box.read("out.rom"), pci_rom(0x1111, 0x2222, 5));
}

TEST(HardeningFiles, PipesDevicesAndHugeFilesAreRefusedBeforeTheyAreRead) {
  CliSandbox box;
  const Bytes image = image_with_members();
  box.write("b.bin", image);
  ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);
  fs::create_directory(box.path("dir"));
  box.write("big.bin", {});
  fs::resize_file(box.path("big.bin"), 2ULL << 30);  // sparse: nothing is stored
  box.write("edge.bin", {});
  fs::resize_file(box.path("edge.bin"), (16ULL << 20) + 1);
  box.write("edge.img", {});
  fs::resize_file(box.path("edge.img"), (64ULL << 20) + 1);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // With "/err" a refused component file ends the run with status 1; an image that cannot
  // be read ends it so anyway.
  const std::vector<Case> cases = {
      {{"b.bin", "/oem0", "fifo", "/err"}, "fifo is not a regular file\n"},
      {{"b.bin", "/oem0", "/dev/zero", "/err"}, "/dev/zero is not a regular file\n"},
      {{"b.bin", "/oem0", "dir", "/err"}, "dir is a directory, not a component file\n"},
      {{"b.bin", "/oem0", "big.bin", "/err"},
       "big.bin has 2147483648 bytes, more than the 16777216 a component file may have\n"},
      {{"b.bin", "/oem0", "edge.bin", "/err"},
       "edge.bin has 16777217 bytes, more than the 16777216 a component file may have\n"},
      {{"b.bin", "/pci", "fifo", "/err"}, "fifo is not a regular file\n"},
      {{"fifo", "/D"}, "fifo: not a regular file\n"},
      {{"/dev/zero", "/D"}, "/dev/zero: not a regular file\n"},
      {{"/dev/urandom", "/oem0", "raw.bin", "/err"}, "/dev/urandom: not a regular file\n"},
      {{"dir", "/D"}, "dir: is a directory, not an image file\n"},
      {{"big.bin", "/oem0", "raw.bin", "/err"},
       "big.bin: 2147483648 bytes, more than the 67108864 bytes an image may have\n"},
      {{"edge.img", "/D"},
       "edge.img: 67108865 bytes, more than the 67108864 bytes an image may have\n"},
  };
  box.write("raw.bin", pattern(3000, 1));
  const std::vector<std::string> files_before = box.files();
  // Named pipes and devices are POSIX files; Windows has no such names.
  const auto posix_only = [](const Case& c) {
    for (const std::string& arg : c.args) {
      if (arg == "fifo" || arg.starts_with("/dev/")) return true;
    }
    return false;
  };
  bool left_out = false;
  for (const Case& c : cases) {
    if (testing_windows_build() && posix_only(c)) {
      left_out = true;
      continue;
    }
    const std::string what = ::testing::PrintToString(c.args);
    // The peak memory of a child counts what it had before its exec (a copy of this test
    // process); a run that only prints the usage text is the anchor.
    Running anchor(box.dir(), {});
    anchor.finish(20s);
    Running run(box.dir(), c.args);
    const RunResult r = run.finish(20s);
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out;
    EXPECT_TRUE(r.out.ends_with(c.message) || r.out.find(c.message + "\n!!!") != std::string::npos)
        << what << "\n"
        << r.out;
    EXPECT_TRUE(r.err.empty()) << what << "\n" << r.err;
    EXPECT_LT(run.peak_memory_kb(), anchor.peak_memory_kb() + 64 * 1024) << what;
    EXPECT_EQ(box.read("b.bin"), image) << what;
    EXPECT_EQ(box.files(), files_before) << what;
    EXPECT_EQ(fs::file_size(box.path("big.bin")), 2ULL << 30);
  }
  if (left_out) GTEST_SKIP() << "POSIX only: the named pipe and /dev cases; the others ran";
}

// A run of the tool by a user who may read the image but not write it: as root, the run
// is made as "nobody"; otherwise (and for the Windows build) the image is made read-only.
struct ReadOnlyImage {
  CliSandbox box;
  StartOptions options;

  ReadOnlyImage() {
    box.write("b.bin", image_with_members());
    box.write("raw.bin", pattern(3000, 1));
    // The Windows build marks the image read-only, which binds every user there.
    if (::geteuid() == 0 && !testing_windows_build()) {
      options.uid = 65534;
      fs::permissions(box.dir().parent_path(), fs::perms(0755));
      fs::permissions(box.dir(), fs::perms(0777));
    } else {
      fs::permissions(box.path("b.bin"), fs::perms(0444));
    }
  }
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    StartOptions o = options;
    o.input = input;
    Running running(box.dir(), args, o);
    return running.finish(20s);
  }
};

TEST(HardeningFiles, AReadOnlyImageIsListedAndExtractedButNotWritten) {
  ReadOnlyImage ro;
  if (ro.options.uid >= 0) {
    if (const auto why = cannot_run_as(ro.options.uid)) GTEST_SKIP() << *why;
  }
  const Bytes image = ro.box.read("b.bin");
  const RunResult listed = ro.run({"b.bin", "/D"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out.find("file not found"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("old.rom"), std::string::npos) << listed.out;

  const RunResult extracted = ro.run({"b.bin", "/pci", "extract"}, "out.rom\n");
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(ro.box.read("out.rom"), pci_rom(0x1111, 0x2222, 5));

  const RunResult added = ro.run({"b.bin", "/oem0", "raw.bin"});
  EXPECT_EQ(added.status, 1) << added.out;
  EXPECT_TRUE(added.out.ends_with("Can't write b.bin\n")) << added.out;
  EXPECT_EQ(ro.box.read("b.bin"), image);
  EXPECT_TRUE(temporaries_in(ro.box.dir()).empty());
}

TEST(HardeningFiles, WriteBackKeepsOwnerGroupAndMode) {
  TOLVAN_POSIX_ONLY("owners, groups and modes");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the image to another user";
  CliSandbox box;
  box.write("b.bin", image_with_members());
  box.write("raw.bin", pattern(3000, 1));
  const std::size_t members = read_members(box.read("b.bin")).size();
  ASSERT_EQ(::chown(box.path("b.bin").c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(box.path("b.bin").c_str(), 02604), 0);
  const RunResult r = box.run({"b.bin", "/oem0", "raw.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(box.path("b.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 02604u);
  EXPECT_EQ(read_members(box.read("b.bin")).size(), members + 1);
}

// A user who may write another user's image but not give the new file its owner and group
// gets it as their own: the set-user-id and set-group-id bits do not pass to that file.
TEST(HardeningFiles, SetIdBitsAreNotKeptWhenTheOwnerCannotBe) {
  TOLVAN_POSIX_ONLY("owners, groups and modes");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (const auto why = cannot_run_as(65534)) GTEST_SKIP() << *why;
  CliSandbox box;
  box.write("b.bin", image_with_members());
  box.write("raw.bin", pattern(3000, 1));
  fs::permissions(box.dir().parent_path(), fs::perms(0755));
  fs::permissions(box.dir(), fs::perms(0777));
  ASSERT_EQ(::chown(box.path("b.bin").c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(box.path("b.bin").c_str(), 06666), 0);
  StartOptions as_nobody;
  as_nobody.uid = 65534;
  Running run(box.dir(), {"b.bin", "/oem0", "raw.bin"}, as_nobody);
  const RunResult r = run.finish(20s);
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(box.path("b.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST(HardeningFiles, AHardLinkedImageStaysOneFile) {
  CliSandbox box;
  box.write("b.bin", image_with_members());
  box.write("raw.bin", pattern(3000, 1));
  const std::size_t members = read_members(box.read("b.bin")).size();
  fs::create_hard_link(box.path("b.bin"), box.path("alias.bin"));
  struct stat before {};
  ASSERT_EQ(::stat(box.path("b.bin").c_str(), &before), 0);

  const RunResult r = box.run({"b.bin", "/oem0", "raw.bin", "/oem1", "raw.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat after {};
  ASSERT_EQ(::stat(box.path("alias.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  const Bytes image = box.read("alias.bin");
  EXPECT_EQ(image, box.read("b.bin"));
  EXPECT_EQ(read_members(image).size(), members + 2);
  EXPECT_EQ(image::word_sum(image), 0);
  for (const std::string& name : box.files()) {
    EXPECT_EQ(name.find("tolvan"), std::string::npos) << name << " is left behind";
  }
}

}  // namespace
}  // namespace tolvan::testing
