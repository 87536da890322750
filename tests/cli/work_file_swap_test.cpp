// A work file swapped under its name never carries data into the image or the output: the
// tool writes its work files where it always has, but passes the data on in memory. Another
// process renames a planted file over one work file's name again and again while the tool
// runs a command that writes that file; every run must give what a run without it gives (the
// same image, extracted file and output).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "formats/logo_bitmap.h"
#include "support/image_builder.h"
#include "support/microcode_records.h"

namespace tolvan::testing {
namespace {

namespace fs = std::filesystem;

// Runs per case, each one raced from its start to its end. Under the sanitizers every run
// takes ten times as long; there a few rounds show that nothing breaks, the release build
// runs the hunt.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 20;
#else
constexpr int kRounds = 200;
#endif

// Renames `planted` (through a hard link to it) over `target` again and again, in a process
// of its own, until it is stopped or has done a bounded number of swaps.
class Swapper {
 public:
  Swapper(const fs::path& planted, const fs::path& target, const std::string& link_name) {
    const std::string from = planted.string();
    const std::string link = (planted.parent_path() / link_name).string();
    const std::string to = target.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      for (long i = 0; i < 20'000'000; ++i) {
        // A rename onto the planted file itself does nothing and leaves the link: drop it.
        ::unlink(link.c_str());
        if (::link(from.c_str(), link.c_str()) == 0) ::rename(link.c_str(), to.c_str());
      }
      _exit(0);
    }
  }
  ~Swapper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  pid_t pid_ = -1;
};

Bytes image_with_members() {
  auto plan = normal_image();
  const Bytes logo = formats::convert_bmp_to_logo(tiny_bmp(), formats::LogoMode::logo, 0).logo;
  plan.members = {{0x4000, 0, "logo.bmp", logo, std::nullopt},
                  {0x4001, 0, "cpucode.bin", update_record({0x61, 0x0686, 0x01}), std::nullopt},
                  {0x4086, 0, "old.rom", pci_rom(0x1111, 0x2222, 5), std::nullopt}};
  return build_image(plan);
}

const std::map<std::string, Bytes>& inputs() {
  static const std::map<std::string, Bytes> files = {
      {"raw.bin", pattern(3000, 1)},
      {"p.rom", pci_rom(0x3333, 0x4444, 6)},
      {"prog.exe", executable(2, pattern(1500, 4))},
      {"pic.bmp", tiny_bmp()},
      {"doc.txt", bytes_of("first line\nsecond\n")},
      {"ORVINEPA.EXE", executable(2, pattern(900, 7))},
      {"ACPITBL.EXE", executable(2, pattern(600, 8))},
      {"DSDT.AML", pattern(300, 3)},
      {"CPUCODE.EXE", executable(2, pattern(700, 9))},
  };
  return files;
}

// What would go in if the planted file were read: a member file of other data for the
// member copies and "bios.rom" (with its own right CRC, so no check can tell it), other
// bytes for the files that are encoded or shown.
Bytes planted_member() {
  return make_member_file({0x4012, 0, "raw.bin", pattern(3000, 99)});
}

struct SwapCase {
  const char* name;  // for the test's name
  std::string work_file;
  std::vector<std::string> args;
  std::string input;
  Bytes planted;
  std::string output;  // a file the command writes besides the image ("" for none)
};

// The case's name where a test name shows its parameter.
void PrintTo(const SwapCase& c, std::ostream* os) {
  *os << c.work_file << " for " << ::testing::PrintToString(c.args);
}

std::vector<SwapCase> swap_cases() {
  // The identity of the ROM being added: a planted copy of it would "match" and replace the
  // member of another ROM.
  const Bytes same_identity = make_member_file({0x4086, 0, "p.rom", pci_rom(0x3333, 0x4444, 1)});
  const Bytes other_update = update_record({0x99, 0x0686, 0x01});
  return {
      {"MemberFile", "bios.rom", {"/oem0", "raw.bin"}, "", planted_member(), ""},
      {"ExeImage", "FILE_TEM.STV", {"/oem1", "prog.exe"}, "", pattern(1500, 98), ""},
      {"Bitmap", "OrvinBmp.bmp", {"/logo1", "pic.bmp"}, "", pattern(800, 97), ""},
      {"Document", "OrvinMIB.doc", {"/mib", "doc.txt"}, "", pattern(400, 96), ""},
      {"CompareCopy", "FILE_BUF.STV", {"/pci", "p.rom"}, "", same_identity, ""},
      {"EpaLoadImage", "ORVINEPA.BIN", {"/epa"}, "", pattern(900, 95), ""},
      {"AcpiTable", "ACPITBL.BIN", {"/acpitbl"}, "", pattern(600, 94), ""},
      {"CpuLoadImage", "CPUCODE.BIN", {"/cpucode"}, "", pattern(700, 93), ""},
      {"ExtractCopy",
       "FILE_BUF.BIN",
       {"/pci", "extract"},
       "out.rom\n",
       planted_member(),
       "out.rom"},
      {"ExtractData",
       "original.tmp",
       {"/pci", "extract"},
       "out.rom\n",
       pattern(1024, 92),
       "out.rom"},
      {"ExtractBmp", "StdBMP.BMP", {"/logo", "extract"}, "out.bmp\n", pattern(600, 91), "out.bmp"},
      {"CaptureCopy",
       "FILE_BUF.BIN",
       {"/D"},
       "",
       make_member_file({0x4001, 0, "cpucode.bin", other_update}),
       ""},
      {"CaptureData", "original.tmp", {"/D"}, "", other_update, ""},
      {"MicrocodeFile", "CPU_FILE.STV", {"/D"}, "", other_update, ""},
  };
}

class WorkFileSwap : public ::testing::TestWithParam<SwapCase> {};

// What one run leaves that counts: its status, its output, the image and its output file.
struct Result {
  int status = -1;
  std::string out;
  Bytes image;
  Bytes output;
};

Result run_once(CliSandbox& box, const SwapCase& c, const Bytes& image) {
  box.write("b.bin", image);
  if (!c.output.empty()) fs::remove(box.path(c.output));
  std::vector<std::string> args = {"b.bin"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult r = box.run(args, c.input);
  Result result{r.status, r.out, box.read("b.bin"), {}};
  if (!c.output.empty() && box.exists(c.output)) result.output = box.read(c.output);
  return result;
}

TEST_P(WorkFileSwap, ASwappedWorkFileNeverReachesTheImageOrTheOutput) {
  TOLVAN_POSIX_ONLY("hard links and renames over a name while another process runs");
  const SwapCase& c = GetParam();
  const Bytes image = image_with_members();
  CliSandbox box;
  for (const auto& [name, bytes] : inputs()) box.write(name, bytes);

  const Result expected = run_once(box, c, image);
  ASSERT_EQ(expected.status, 0) << expected.out;
  ASSERT_TRUE(c.output.empty() || !expected.output.empty()) << expected.out;

  box.write(".planted", c.planted);
  // Two of them, so that the name changes hands often enough to meet the short span
  // between a write and a read back.
  const Swapper one(box.path(".planted"), box.path(c.work_file), ".swap-1");
  const Swapper two(box.path(".planted"), box.path(c.work_file), ".swap-2");
  int differing = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Result got = run_once(box, c, image);
    if (got.status != expected.status || got.out != expected.out || got.image != expected.image ||
        got.output != expected.output) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << c.work_file << " for " << ::testing::PrintToString(c.args) << ": "
                          << differing << " of " << kRounds
                          << " runs took the planted file or differed";
}

INSTANTIATE_TEST_SUITE_P(WorkFiles, WorkFileSwap, ::testing::ValuesIn(swap_cases()),
                         [](const ::testing::TestParamInfo<SwapCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tolvan::testing
