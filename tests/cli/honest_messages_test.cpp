// Honest statuses and messages: with "/err" a run that printed the usage text or whose
// output was lost ends with status 1; where a DOS text names a file but gives no cause
// ("Can't write b.bin", "Can't open temporary file", "b.bin file not found" for an image
// that is there, "!!! Combine  have some error."), standard output stays byte for byte and
// one line on standard error gives the file, the system's reason and what to do. The modern
// interface's messages give the reason too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "cli/process_runner.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A DOS command line run with standard output on a full disk.
RunResult run_into_full_disk(const CliSandbox& box, const std::vector<std::string>& args) {
  const Invocation call = invocation(args, {});
  std::string command = "exec '" + call.program + "'";
  for (std::size_t i = 1; i < call.argv.size(); ++i) command += " '" + call.argv[i] + "'";
  return box.run_program("/bin/sh", {"-c", command + " > /dev/full"}, {});
}

TEST(HonestMessages, UsageAndLostOutputFailUnderErr) {
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  // The usage text, byte for byte as without "/err", and then status 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"b.bin", "/foo"}, {"b.bin"}, {"b.bin", "/foo", "x.rom"}}) {
    const RunResult plain = box.run(args);
    std::vector<std::string> with_err = args;
    with_err.push_back("/err");
    const RunResult err = box.run(with_err);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("Syntax:"), std::string::npos) << plain.out;
    EXPECT_EQ(err.status, 1) << err.out;
    EXPECT_EQ(err.out, plain.out);
  }

  TOLVAN_POSIX_ONLY("/dev/full");
  for (const bool err : {false, true}) {
    std::vector<std::string> args = {"b.bin", "/D"};
    if (err) args.push_back("/err");
    const RunResult r = run_into_full_disk(box, args);
    EXPECT_EQ(r.status, err ? 1 : 0) << r.err;
    EXPECT_NE(r.err.find("tolvan: cannot write standard output: No space left on device; "),
              std::string::npos)
        << r.err;
  }
}

// As root, the runs are made as "nobody", who may not read, write or create what root
// keeps to itself.
class AsNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_build()) GTEST_SKIP() << "POSIX only: file modes and another user";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    fs::permissions(box.dir().parent_path(), fs::perms(0755));
    box.write("raw.bin", pattern(3000, 1));
  }
  RunResult run(const std::vector<std::string>& args) {
    StartOptions options;
    options.uid = 65534;
    Running running(box.dir(), args, options);
    return running.finish(20s);
  }
  CliSandbox box;
};

TEST_F(AsNobody, AnImageThatIsThereButCannotBeReadSaysWhy) {
  box.write("b.bin", build_image(normal_image()));
  fs::permissions(box.path("b.bin"), fs::perms(0600));
  const RunResult r = run({"b.bin", "/oem0", "raw.bin", "/err"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "b.bin file not found");
  EXPECT_NE(r.err.find("tolvan: cannot read b.bin: Permission denied; nothing was done"),
            std::string::npos)
      << r.err;

  // The modern interface says why as well.
  const RunResult modern = run({"--list", "b.bin"});
  EXPECT_EQ(modern.status, 3);
  EXPECT_NE(modern.err.find("tolvan: cannot read b.bin: Permission denied"), std::string::npos)
      << modern.err;

  // A missing image: the DOS text says it all.
  const RunResult missing = run({"none.bin", "/D"});
  EXPECT_EQ(missing.out, kBanner + "none.bin file not found");
  EXPECT_EQ(missing.err, "");
}

TEST_F(AsNobody, AnImageOrMemberFileThatCannotBeWrittenSaysWhy) {
  const Bytes image = build_image(normal_image());
  box.write("b.bin", image);
  fs::permissions(box.dir(), fs::perms(0777));
  fs::permissions(box.path("b.bin"), fs::perms(0644));
  const RunResult r = run({"b.bin", "/oem0", "raw.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Can't write b.bin\n")) << r.out;
  EXPECT_NE(r.err.find("tolvan: cannot write b.bin: Permission denied; "), std::string::npos)
      << r.err;
  EXPECT_EQ(box.read("b.bin"), image);

  // A folder nobody may create files in: the member file cannot be made.
  fs::permissions(box.dir(), fs::perms(0755));
  fs::permissions(box.path("b.bin"), fs::perms(0666));
  const RunResult t = run({"b.bin", "/oem0", "raw.bin"});
  EXPECT_EQ(t.status, 1);
  EXPECT_TRUE(t.out.ends_with("Can't open temporary file\n")) << t.out;
  EXPECT_NE(t.err.find("tolvan: cannot create a temporary file beside bios.rom: Permission "
                       "denied; "),
            std::string::npos)
      << t.err;
  EXPECT_EQ(box.read("b.bin"), image);
}

TEST(HonestMessages, TheNamelessFailureOfTheReportIsNamed) {
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  Bytes rom(512, 0x3C);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 1;
  box.write("v.rom", rom);
  const RunResult r = box.run({"b.bin", "/btvga", "v.rom", "/err"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\n!!! Combine  have some error.\n");
  EXPECT_NE(r.err.find("tolvan: /btvga did nothing: b.bin has no boot-block VGA area"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("tolvan: \"!!! Combine  have some error.\": the failure of /btvga v.rom;"),
            std::string::npos)
      << r.err;
}

TEST(HonestMessages, ModernMessagesGiveTheReason) {
  CliSandbox box;
  ImagePlan plan = normal_image();
  plan.members = {{0x4012, 0, "oem.bin", bytes_of("oem code"), std::nullopt}};
  plan.finish = true;
  box.write("c.bin", build_image(plan));
  ASSERT_EQ(box.run({"--unpack", "c.bin", "dir"}).status, 0);

  RunResult r = box.run({"--repack", "c.bin", "dir", "--output", "no/such/o.bin"});
  EXPECT_EQ(r.status, 3);
  // The system's own words: "No such file or directory" on POSIX, "Path not found" on Windows.
  const std::string reason =
      testing_windows_build() ? "Path not found" : "No such file or directory";
  EXPECT_NE(r.err.find("tolvan: cannot write no/such/o.bin: " + reason + "; it is unchanged"),
            std::string::npos)
      << r.err;

  // A broken manifest: where, and what is wrong, in our words.
  const Bytes manifest = box.read("dir/manifest.json");
  std::string text(manifest.begin(), manifest.end());
  text.insert(text.find("\"image\""), "\"x\" ");
  box.write_text("dir/manifest.json", text);
  r = box.run({"--repack", "c.bin", "dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tolvan: dir/manifest.json: line 3, column 7: this is not JSON: "
                       "\"image\" cannot stand here"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;

  TOLVAN_POSIX_ONLY("symbolic links made here are POSIX links");
  fs::remove(box.path("dir/manifest.json"));
  box.write_text("elsewhere.json", "{}");
  fs::create_symlink(box.path("elsewhere.json"), box.path("dir/manifest.json"));
  r = box.run({"--repack", "c.bin", "dir"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("tolvan: dir/manifest.json is a symbolic link: "), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tolvan::testing
