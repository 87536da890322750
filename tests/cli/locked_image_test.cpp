// The image a run holds: the write-back goes to the file that was read and locked or
// nowhere, readers wait for a writer, a backup left by a write that was cut short holds
// every write back, and a wait for a lock says who holds it and ends when it is told to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "cli/process_runner.h"
#include "image/image_checksums.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sound image: --check passes it.
Bytes sound_image() {
  auto plan = normal_image();
  plan.finish = true;
  return build_image(plan);
}

bool has_segment(const Bytes& image, std::uint16_t segment) {
  for (const auto& m : read_members(image)) {
    if (m.segment == segment) return true;
  }
  return false;
}

// A run that holds the image while its extract waits at the name prompt: its standard input
// is a named pipe that the test answers when it is done with the run's wait.
class PromptedRun {
 public:
  PromptedRun(const CliSandbox& box, const std::vector<std::string>& args)
      : pipe_(box.dir().parent_path() / "answer.fifo") {
    std::filesystem::remove(pipe_);
    EXPECT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    writer_ = ::open(pipe_.c_str(), O_RDWR | O_CLOEXEC);  // never waits for a reader
    StartOptions options;
    options.input_file = pipe_;
    run_ = std::make_unique<Running>(box.dir(), args, options);
    EXPECT_TRUE(eventually([&] {
      return run_->out_so_far().find("Enter an extract") != std::string::npos;
    })) << run_->out_so_far();
  }
  ~PromptedRun() {
    if (writer_ >= 0) ::close(writer_);
    std::filesystem::remove(pipe_);
  }
  PromptedRun(const PromptedRun&) = delete;
  PromptedRun& operator=(const PromptedRun&) = delete;

  int pid() const { return run_->pid(); }
  RunResult answer(const std::string& line) {
    EXPECT_EQ(::write(writer_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    return run_->finish(20s);
  }

 private:
  std::filesystem::path pipe_;
  int writer_ = -1;
  std::unique_ptr<Running> run_;
};

// An image with a PCI ROM to extract.
Bytes image_with_rom() {
  auto plan = normal_image();
  plan.members = {{0x4086, 0, "p.rom", pci_rom(0x1111, 0x2222, 5), std::nullopt}};
  plan.finish = true;
  return build_image(plan);
}

const std::string& this_process() {
  static const std::string text = "(process " + std::to_string(::getpid()) + ")";
  return text;
}

// The image's name is changed while the run's extract waits at its prompt: the add after it
// is not written, neither to the file now under the name nor to the image that was locked.
TEST(LockedImage, AWriteBackAfterTheNameChangedWritesNothing) {
  enum class Change { link_to_outside, other_file };
  bool left_out = false;
  for (const bool hard_linked : {false, true}) {
    for (const Change change : {Change::link_to_outside, Change::other_file}) {
      if (testing_windows_build() && change == Change::link_to_outside) {
        left_out = true;
        continue;
      }
      const std::string what = std::string(hard_linked ? "hard-linked image, " : "") +
                               (change == Change::other_file ? "another file" : "a link");
      CliSandbox box;
      const Bytes image = image_with_rom();
      box.write("b.bin", image);
      if (hard_linked) fs::create_hard_link(box.path("b.bin"), box.path("alias.bin"));
      box.write("a.bin", pattern(2000, 1));
      const fs::path victim = box.dir().parent_path() / "victim";
      write_file(victim, image);  // an image too: nothing in it would refuse the write

      PromptedRun run(box, {"b.bin", "/pci", "extract", "/oem0", "a.bin"});
      fs::rename(box.path("b.bin"), box.path("aside.bin"));
      if (change == Change::link_to_outside) {
        fs::create_symlink(victim, box.path("b.bin"));
      } else {
        box.write("b.bin", image);
      }
      const RunResult r = run.answer("x.rom\n");

      EXPECT_EQ(r.status, 1) << what << r.out;
      EXPECT_TRUE(r.out.ends_with("Can't write b.bin\n")) << what << r.out;
      EXPECT_NE(r.err.find("tolvan: b.bin is not written: the name no longer leads to the image "
                           "this run read and locked"),
                std::string::npos)
          << what << r.err;
      EXPECT_TRUE(read_file(victim) == image) << what << ": the outside file was written";
      EXPECT_TRUE(box.read("aside.bin") == image) << what << ": the locked image was written";
      if (change == Change::other_file) {
        EXPECT_TRUE(box.read("b.bin") == image) << what << ": the file under the name was written";
      }
      EXPECT_TRUE(box.read("x.rom") == pci_rom(0x1111, 0x2222, 5)) << what;
      for (const std::string& name : box.files()) {
        EXPECT_EQ(name.find("tolvan"), std::string::npos) << what << ": " << name << " is left";
      }
    }
  }
  if (left_out) GTEST_SKIP() << "POSIX only: the symbolic-link cases; the others ran";
}

// What a run does when it finds a backup of an in-place write whose run is gone: every run
// says so, --check names the file that holds the old image, and nothing is written until the
// backup is restored or removed.
TEST(LockedImage, ABackupOfAWriteCutShortHoldsEveryWriteBack) {
  CliSandbox box;
  const Bytes image = sound_image();
  box.write("b.bin", image);
  fs::create_hard_link(box.path("b.bin"), box.path("alias.bin"));
  box.write("a.bin", pattern(2000, 1));
  const std::string backup = "alias.bin.tolvan-backup-" + std::to_string(pid_of_ended_process());
  box.write(backup, image);
  ASSERT_EQ(box.run({"--unpack", "b.bin", "dir"}).status, 0);
  const std::string warning = "tolvan: warning: " + backup +
                              " is the backup of a write of b.bin that was cut short: it holds "
                              "the image as it was before that write, and b.bin may be torn.";
  const std::string held = "b.bin is not written: " + backup +
                           " holds an image as it was before a write that was cut short; "
                           "restore it or remove it first\n";

  const RunResult listed = box.run({"b.bin", "/D"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_TRUE(listed.err.starts_with(warning)) << listed.err;

  const RunResult added = box.run({"b.bin", "/oem0", "a.bin"});
  EXPECT_EQ(added.status, 1) << added.out;
  EXPECT_TRUE(added.out.ends_with("Can't write b.bin\n")) << added.out;
  EXPECT_TRUE(added.err.ends_with("tolvan: " + held)) << added.err;

  const RunResult dry = box.run({"--dry-run", "b.bin", "/oem0", "a.bin"});
  EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
  box.write("pic.bmp", tiny_bmp());
  const RunResult logo = box.run({"--set-logo", "b.bin", "pic.bmp", "--dry-run"});
  EXPECT_EQ(logo.status, 3) << logo.err;
  EXPECT_TRUE(logo.err.ends_with("tolvan: " + held)) << logo.err;

  const RunResult repacked = box.run({"--repack", "b.bin", "dir", "--output", "out.bin"});
  EXPECT_EQ(repacked.status, 3) << repacked.err;
  EXPECT_TRUE(repacked.err.ends_with("tolvan: out.bin" + held.substr(5))) << repacked.err;
  EXPECT_FALSE(box.exists("out.bin"));

  const RunResult checked = box.run({"--check", "b.bin"});
  EXPECT_EQ(checked.status, 1) << checked.out;
  EXPECT_EQ(checked.out, "b.bin: sound\n" + backup +
                             ": a write of b.bin was cut short: this backup holds the image as "
                             "it was before that write, and b.bin may be torn\n");
  EXPECT_TRUE(checked.err.starts_with(warning)) << checked.err;
  const RunResult json = box.run({"--check", "--json", "b.bin"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"interrupted_writes\": [\n    {\n      \"backup\": \"" + backup +
                          "\",\n      \"holds\": \"the image as it was before the write\""),
            std::string::npos)
      << json.out;

  EXPECT_TRUE(box.read("b.bin") == image);
  EXPECT_TRUE(box.read(backup) == image);
  // Restored (or removed), the image is written again.
  fs::remove(box.path(backup));
  const RunResult again = box.run({"b.bin", "/oem0", "a.bin"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(again.err.empty()) << again.err;
  EXPECT_TRUE(has_segment(box.read("alias.bin"), 0x4012));
  EXPECT_EQ(box.run({"--check", "b.bin"}).status, 0);
}

// --list, --check, --unpack, --report, --dry-run and --diff read under a shared lock: they wait for
// a run that holds the image (here one whose extract waits at its prompt), so that they
// never read it half written; readers do not wait for each other.
TEST(LockedImage, ReadersWaitForTheRunThatHoldsTheImage) {
  CliSandbox box;
  box.write("b.bin", image_with_rom());
  const std::vector<std::vector<std::string>> readers = {
      {"--list", "b.bin"},   {"--check", "b.bin"},         {"--unpack", "b.bin", "dir"},
      {"--report", "b.bin"}, {"--dry-run", "b.bin", "/D"}, {"--diff", "b.bin", "b.bin"}};
  PromptedRun holder(box, {"b.bin", "/pci", "extract"});
  std::vector<std::unique_ptr<Running>> runs;
  for (const auto& args : readers) runs.push_back(std::make_unique<Running>(box.dir(), args));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(eventually([&] { return !runs[i]->err_so_far().empty(); })) << readers[i][0];
  }
  std::this_thread::sleep_for(100ms);
  const std::string process =
      testing_windows_build() ? "(process " : "(process " + std::to_string(holder.pid()) + ")";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_TRUE(
        runs[i]->err_so_far().starts_with("tolvan: Waiting for another run on b.bin " + process))
        << readers[i][0] << runs[i]->err_so_far();
    EXPECT_TRUE(runs[i]->out_so_far().empty()) << readers[i][0];
  }
  EXPECT_EQ(holder.answer("x.rom\n").status, 0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunResult r = runs[i]->finish(20s);
    EXPECT_EQ(r.status, 0) << readers[i][0] << r.err;
  }

  if (testing_windows_build()) return;  // the shared lock below is taken with flock
  HeldLock reader(box.path("b.bin"), LOCK_SH);
  const RunResult r = box.run({"--check", "b.bin"}, "", {"TOLVAN_LOCK_WAIT=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// TOLVAN_LOCK_WAIT bounds the wait: then the run fails, naming what is held and by whom,
// and does nothing. A value that is no number of seconds is refused before anything else.
TEST(LockedImage, AWaitForALockEndsWhereTolvanLockWaitSays) {
  TOLVAN_POSIX_ONLY("the test holds the lock with flock, which wine's locks do not see");
  struct Case {
    std::vector<std::string> args;
    const char* held;  // "image" or "folder"
    int status;
    std::string where;  // as the notice names it
    std::string what;   // as the last message names it
  };
  const Case cases[] = {
      {{"b.bin", "/oem0", "a.bin"}, "image", 1, "on b.bin", "b.bin"},
      {{"b.bin", "/oem0", "a.bin"}, "folder", 1, "in this folder", "this folder"},
      {{"--repack", "b.bin", "dir"}, "image", 3, "on b.bin", "b.bin"},
      {{"--list", "b.bin"}, "image", 3, "on b.bin", "b.bin"},
  };
  for (const Case& c : cases) {
    CliSandbox box;
    const Bytes image = build_image(normal_image());
    box.write("b.bin", image);
    box.write("a.bin", pattern(2000, 1));
    ASSERT_EQ(box.run({"--unpack", "b.bin", "dir"}).status, 0);
    const std::string prefix = c.args[0].starts_with("--") ? "tolvan: " : "";
    HeldLock lock(std::string(c.held) == "image" ? box.path("b.bin") : box.dir());
    const auto start = std::chrono::steady_clock::now();
    StartOptions options;
    options.environment = {"TOLVAN_LOCK_WAIT=1"};
    Running run(box.dir(), c.args, options);
    const RunResult r = run.finish(20s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status) << c.args[0] << c.held << r.err;
    EXPECT_EQ(r.err, prefix + "Waiting for another run " + c.where + " " + this_process() +
                         " to finish...\ntolvan: " + c.what + " is still in use by another run " +
                         this_process() +
                         " after 1 second; nothing was done (TOLVAN_LOCK_WAIT sets how long a "
                         "run waits)\n")
        << c.args[0] << c.held;
    EXPECT_GE(took, 900ms) << c.args[0] << c.held;
    EXPECT_TRUE(r.out.empty() || r.out == kBanner) << r.out;
    EXPECT_TRUE(box.read("b.bin") == image) << c.args[0] << c.held;
  }

  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  const std::string refused =
      "TOLVAN_LOCK_WAIT=soon is not a number of seconds (0 waits for ever)\n";
  const RunResult dos = box.run({"b.bin", "/D"}, "", {"TOLVAN_LOCK_WAIT=soon"});
  EXPECT_EQ(dos.status, 1);
  EXPECT_EQ(dos.err, "tolvan: " + refused);
  const RunResult modern = box.run({"--list", "b.bin"}, "", {"TOLVAN_LOCK_WAIT=soon"});
  EXPECT_EQ(modern.status, 2);
  EXPECT_EQ(modern.err, "tolvan: " + refused);
  EXPECT_EQ(box.run({"b.bin", "/D"}, "", {"TOLVAN_LOCK_WAIT=0"}).status, 0);
}

// The same with a run of the tool as the holder, on every system (on Windows the holder
// records its id beside the lock): the waiting run names it and gives up at the limit.
TEST(LockedImage, ARunThatWaitsForAnotherRunNamesItAndGivesUp) {
  CliSandbox box;
  box.write("b.bin", image_with_rom());
  PromptedRun holder(box, {"b.bin", "/pci", "extract"});
  StartOptions options;
  options.environment = {"TOLVAN_LOCK_WAIT=1"};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", "b.bin"}, {"b.bin", "/D"}}) {
    Running waiting(box.dir(), args, options);
    const RunResult r = waiting.finish(20s);
    const std::string prefix = args[0] == "--list" ? "tolvan: " : "";
    EXPECT_EQ(r.status, args[0] == "--list" ? 3 : 1) << r.err;
    // The Windows build's process ids are its own.
    const std::string process =
        testing_windows_build() ? "(process " : "(process " + std::to_string(holder.pid()) + ")";
    EXPECT_TRUE(r.err.starts_with(prefix + "Waiting for another run on b.bin " + process)) << r.err;
    EXPECT_NE(r.err.find("tolvan: b.bin is still in use by another run " + process),
              std::string::npos)
        << r.err;
  }
  const RunResult h = holder.answer("x.rom\n");
  EXPECT_EQ(h.status, 0) << h.out;
  EXPECT_TRUE(box.read("x.rom") == pci_rom(0x1111, 0x2222, 5));
}

}  // namespace
}  // namespace tolvan::testing
