// Exit statuses, the "/err" report and the refusals of the run driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/cli_harness.h"
#include "image/image_checksums.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

// Several tests compare the whole output, so any change to this line has to match the tool's byte
// for byte.
const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";

TEST(RunDriver, UsageAndMissingImageStatuses) {
  CliSandbox box;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_suffix;
  };
  // No file exists in this sandbox. "bios.bin" without a command still ends in the usage text and
  // not in "file not found", and a missing image counts as a failure in the status only when
  // "/err" is given.
  const Case cases[] = {
      // Without arguments the usage text ends by naming the modern interface's help.
      {{},
       0,
       "/VGA filename /ERR\n"
       "Modern interface (--list, --check, --add, --extract ...): see tolvan --help\n"},
      {{"bios.bin"}, 0, "/VGA filename /ERR\n"},
      {{"missing.bin", "/D"}, 0, "missing.bin file not found"},
      {{"missing.bin", "/vga", "a.rom", "/err"}, 1, "missing.bin file not found"},
  };
  for (const auto& c : cases) {
    const RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out.rfind(kBanner, 0), 0u);
    // The length is checked first because the subtraction below is unsigned: for an output shorter
    // than the suffix it would wrap round and substr would throw.
    ASSERT_GE(r.out.size(), c.out_suffix.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out_suffix.size()), c.out_suffix);
  }
}

// One image is far too small and the other lacks the BBSS record. Both end with status 1 even
// without "/err", unlike a missing image, and the message starts with the file's name.
TEST(RunDriver, RefusesImagesItCannotUnderstand) {
  CliSandbox box;
  box.write("tiny.bin", Bytes(0x1000, 0xFF));
  auto plan = normal_image();
  plan.write_bbss = false;
  box.write("nobbss.bin", build_image(plan));
  for (const char* name : {"tiny.bin", "nobbss.bin"}) {
    const Bytes before = box.read(name);
    const RunResult r = box.run({name, "/D"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.out.find(std::string(name) + ": "), std::string::npos) << r.out;
    EXPECT_EQ(box.read(name), before);
  }
}

TEST(RunDriver, RefusesAnImageThatIsAWorkFile) {
  CliSandbox box;
  // The data is the same normal image that other tests use under b.bin, so the refusal can only
  // come from the name.
  box.write("bios.rom", build_image(normal_image()));
  const RunResult r = box.run({"bios.rom", "/D"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bios.rom is a work file"), std::string::npos);
}

TEST(RunDriver, FailureReportNamesEveryFailedCodeOnce) {
  CliSandbox box;
  const Bytes image = build_image(normal_image());
  box.write("b.bin", image);
  // "/ncr" and "/epa2" have no default source: each prints an empty line and fails. The
  // last "/epa2" takes "/err" as its component file (an argument that is no option is an
  // operand), cannot open it and ends the run.
  const RunResult r = box.run({"b.bin", "/ncr", "/epa2", "/ncr", "/epa2", "/err"});
  EXPECT_EQ(r.status, 1);
  // The first three line breaks are the empty lines of "/ncr", "/epa2" and "/ncr". "/ncr" is
  // reported under PCI, and although it failed twice it has one line in the report.
  EXPECT_EQ(r.out, kBanner +
                       "\n\n\nCan't open /err file\n\n\n!!! Combine PCI have some error.\n"
                       "!!! Combine EPA2 have some error.\n");
  EXPECT_EQ(box.read("b.bin"), image);

  // The same kind of failures without "/err": no report, and the status is 0.
  const RunResult quiet = box.run({"b.bin", "/ncr", "/epa2"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, kBanner + "\n\n");
}

// These runs have no "/err", so the status is 0 and only the text shows the error. Where "/ncr"
// comes first, its empty line proves that the earlier command ran before the bad operand ended the
// run.
TEST(RunDriver, BadOperandsEndTheRunWithoutChanges) {
  CliSandbox box;
  const Bytes image = build_image(normal_image());
  box.write("b.bin", image);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"b.bin", "/other", "80G0:0", "my.rom"}, "Input parameter 80G0:0 error."},
      {{"b.bin", "/group30", "g.bin"}, "Input parameter /group30 error."},
      {{"b.bin", "/ncr", "/other"}, "\nInput parameter /other error. (no load address)"},
      {{"b.bin", "/ncr", "/other", "8000:0"}, "\nInput parameter /other error. (no ROM file)"},
      {{"b.bin", "/ncr", "/isa", "/ncr"}, "\nInput parameter /isa error. (no ROM file)"},
      // "/btvga" on an image without the large layout ends the run without a message.
      {{"b.bin", "/ncr", "/btvga", "v.rom", "/ncr"}, "\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out, kBanner + c.out) << c.args[1];
    EXPECT_EQ(box.read("b.bin"), image);
  }
}

TEST(RunDriver, ShortFormTakesTheImageFromLast) {
  CliSandbox box;
  box.write("2A4IB000.bin", build_image(normal_image()));
  // With an option as the first argument, the image name is taken from the environment and ".bin"
  // is appended: "2A4IB000" becomes "2A4IB000.bin". The variable is accepted as "_LAST" and,
  // below, as "_last".
  const RunResult r = box.run({"/ncr", "/ncr"}, "", {"PATH=/bin", "_LAST=2A4IB000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "\n\n");
  const RunResult missing = box.run({"/D"}, "", {"_last=nope"});
  EXPECT_EQ(missing.out, kBanner + "nope.bin file not found");
}

TEST(RunDriver, WriteBackKeepsTheLinkAndTheFileMode) {
  TOLVAN_POSIX_ONLY("file modes (and links made on the POSIX side) are not Windows attributes");
  CliSandbox box;
  box.write("real.bin", build_image(normal_image()));
  ::chmod(box.path("real.bin").c_str(), 0640);
  std::filesystem::create_symlink("real.bin", box.path("link.bin"));
  box.write_text("font.bin", std::string(3000, 'F'));

  const RunResult r = box.run({"link.bin", "/fnt0", "font.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Renaming a finished file onto the link's own path would replace the link with a regular file
  // and leave real.bin with the old data. The link must therefore be resolved before the write.
  EXPECT_TRUE(std::filesystem::is_symlink(box.path("link.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(box.path("real.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const Bytes image = box.read("real.bin");
  const auto members = read_members(image);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].segment, 0x4008);
  EXPECT_EQ(image::word_sum(image), 0);
}

// Names outside ASCII, with spaces, in a sub-folder: used and shown byte for byte (UTF-8),
// on every system.
TEST(RunDriver, Utf8NamesAreUsedWhole) {
  CliSandbox box;
  std::filesystem::create_directory(box.path("d\xC3\xADr"));
  // A hexadecimal escape takes in as many hex digits as follow it. The letters after the escapes
  // here (r, o, n) are none, but a name with a letter from a to f in that place would need the
  // string literal split.
  const std::string image = "d\xC3\xADr/b\xC3\xAFos \xE2\x82\xAC.bin";
  const std::string font = "f\xC3\xBCnt.bin";
  box.write(image, build_image(normal_image()));
  box.write_text(font, std::string(3000, 'F'));

  const RunResult r = box.run({image, "/fnt0", font, "/D"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Adding " + font + " "), std::string::npos) << r.out;
  const Bytes written = box.read(image);
  const auto members = read_members(written);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].segment, 0x4008);
  EXPECT_EQ(image::word_sum(written), 0);
  // No temporary file is left, here or beside the image.
  for (const auto& folder : {box.dir(), box.path("d\xC3\xADr")}) {
    // The iterator does not go into sub-folders, so the image's folder is searched separately from
    // the sandbox's own.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tolvan-")) << entry.path();
    }
  }
}

TEST(RunDriver, FatalErrorKeepsEarlierCommandsWithTheirChecksums) {
  CliSandbox box;
  auto plan = normal_image();
  Bytes broken = make_stored_member({0x4086, 0, "bad.rom", bytes_of("data"), std::nullopt});
  // Byte 1 of the stored member is the header's sum. The cast lets 0xFF wrap to 0, which is still
  // a wrong value.
  broken[1] = static_cast<std::uint8_t>(broken[1] + 1);  // header sum off by one
  // The data field is empty because the damaged member is handed over in its stored form.
  plan.members = {{0x4086, 0, "bad.rom", {}, broken}};
  box.write("b.bin", build_image(plan));
  box.write_text("font.bin", std::string(3000, 'F'));

  // The font add succeeds, then the extract meets the bad header. "out.rom" on stdin answers the
  // question for the output file.
  const RunResult r = box.run({"b.bin", "/fnt0", "font.bin", "/pci", "extract"}, "out.rom\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Header sum error\n")) << r.out;
  // The font must be in the file behind the damaged member, with the image's sum at 0 again. A
  // fatal error therefore ends the run but does not skip the checksum update and the write of what
  // was done before it.
  const Bytes image = box.read("b.bin");
  const auto members = read_members(image);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].segment, 0x4008);
  EXPECT_EQ(image::word_sum(image), 0);
  EXPECT_FALSE(box.exists("out.rom"));
}

}  // namespace
}  // namespace tolvan::testing
