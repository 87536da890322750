// Runs side by side and runs cut short: the locks on the image and the work folder, and the
// temporary files that no run may leave behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

bool has_segment(const Bytes& image, std::uint16_t segment) {
  for (const auto& m : read_members(image)) {
    if (m.segment == segment) return true;
  }
  return false;
}

TEST(HardeningRuns, TwoAddsOnOneImageFromTwoFoldersLoseNothing) {
  CliSandbox box;
  const fs::path shared = box.dir() / "shared";
  const fs::path one = box.dir() / "one";
  const fs::path two = box.dir() / "two";
  for (const auto& d : {shared, one, two}) fs::create_directory(d);
  write_file(one / "a.bin", pattern(2000, 1));
  write_file(two / "b.bin", pattern(2000, 2));
  const Bytes image = build_image(normal_image());
  for (int trial = 0; trial < 20; ++trial) {
    write_file(shared / "bios.bin", image);
    Running first(one, {"../shared/bios.bin", "/oem0", "a.bin"});
    Running second(two, {"../shared/bios.bin", "/oem1", "b.bin"});
    const RunResult r1 = first.finish();
    const RunResult r2 = second.finish();
    EXPECT_EQ(r1.status, 0) << trial << r1.out;
    EXPECT_EQ(r2.status, 0) << trial << r2.out;
    const Bytes after = read_file(shared / "bios.bin");
    EXPECT_TRUE(has_segment(after, 0x4012)) << "trial " << trial << ": /oem0 lost";
    EXPECT_TRUE(has_segment(after, 0x4013)) << "trial " << trial << ": /oem1 lost";
    EXPECT_EQ(image::word_sum(after), 0) << trial;
    EXPECT_TRUE(temporaries_in(shared).empty()) << trial;
  }
}

TEST(HardeningRuns, TwoExtractsInOneFolderBothSucceed) {
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {{0x4086, 0, "p.rom", pci_rom(0x1111, 0x2222, 5), std::nullopt},
                  {0x4012, 0, "o.bin", pattern(40000, 6), std::nullopt}};
  box.write("b.bin", build_image(plan));
  for (int trial = 0; trial < 10; ++trial) {
    fs::remove(box.path("x.rom"));
    fs::remove(box.path("y.bin"));
    Running first(box.dir(), {"b.bin", "/pci", "extract"}, {"x.rom\n"});
    Running second(box.dir(), {"b.bin", "/oem0", "extract"}, {"y.bin\n"});
    const RunResult r1 = first.finish();
    const RunResult r2 = second.finish();
    EXPECT_EQ(r1.status, 0) << r1.out;
    EXPECT_EQ(r2.status, 0) << r2.out;
    EXPECT_EQ(r1.out.find("Can't"), std::string::npos) << r1.out;
    EXPECT_EQ(r2.out.find("Can't"), std::string::npos) << r2.out;
    EXPECT_EQ(box.read("x.rom"), pci_rom(0x1111, 0x2222, 5));
    EXPECT_EQ(box.read("y.bin"), pattern(40000, 6));
  }
}

// The notice names the process that holds the lock (here this test).
TEST(HardeningRuns, ARunWaitsForTheHolderOfItsImageOrFolderAndSaysSoOnce) {
  TOLVAN_POSIX_ONLY("the test holds the lock with flock, which wine's locks do not see");
  struct Case {
    const char* locked;  // "image" or "folder"
    std::string notice;
  };
  const std::string holder = " (process " + std::to_string(::getpid()) + ")";
  const Case cases[] = {
      {"image", "Waiting for another run on ../img/b.bin" + holder + " to finish...\n"},
      {"folder", "Waiting for another run in this folder" + holder + " to finish...\n"},
  };
  for (const Case& c : cases) {
    CliSandbox box;
    fs::create_directory(box.dir() / "img");
    fs::create_directory(box.dir() / "run");
    write_file(box.dir() / "img" / "b.bin", build_image(normal_image()));
    write_file(box.dir() / "run" / "a.bin", pattern(2000, 1));
    const fs::path locked =
        std::string(c.locked) == "image" ? box.dir() / "img" / "b.bin" : box.dir() / "run";
    HeldLock lock(locked);
    Running run(box.dir() / "run", {"../img/b.bin", "/oem0", "a.bin"});
    ASSERT_TRUE(eventually([&] { return !run.err_so_far().empty(); })) << c.locked;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(run.err_so_far(), c.notice);
    EXPECT_FALSE(has_segment(read_file(box.dir() / "img" / "b.bin"), 0x4012));
    lock.release();
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err.find(c.notice), 0u) << r.err;
    EXPECT_EQ(r.err.find("Waiting", 1), std::string::npos) << r.err;
    EXPECT_TRUE(has_segment(read_file(box.dir() / "img" / "b.bin"), 0x4012));
  }
}

// A repack writes the image too: it waits for a run that holds the image, so that neither
// write-back is lost.
TEST(HardeningRuns, ARepackWaitsForTheRunThatHoldsItsImage) {
  TOLVAN_POSIX_ONLY("the test holds the lock with flock, which wine's locks do not see");
  CliSandbox box;
  write_file(box.dir() / "b.bin", build_image(normal_image()));
  unpack_with_a_new_entry(box, "b.bin", "dir");

  HeldLock lock(box.dir() / "b.bin");
  Running run(box.dir(), {"--repack", "b.bin", "dir"});
  ASSERT_TRUE(eventually([&] { return !run.err_so_far().empty(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(run.err_so_far(), "tolvan: Waiting for another run on b.bin (process " +
                                  std::to_string(::getpid()) + ") to finish...\n");
  EXPECT_FALSE(has_segment(read_file(box.dir() / "b.bin"), 0x4013));
  lock.release();
  const RunResult r = run.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_segment(read_file(box.dir() / "b.bin"), 0x4013));
}

TEST(HardeningRuns, RunsOnOtherImagesInOtherFoldersDoNotWait) {
  CliSandbox box;
  fs::create_directory(box.dir() / "busy");
  fs::create_directory(box.dir() / "free");
  write_file(box.dir() / "busy" / "b.bin", build_image(normal_image()));
  write_file(box.dir() / "free" / "b.bin", build_image(normal_image()));
  write_file(box.dir() / "free" / "a.bin", pattern(2000, 1));
  HeldLock image(box.dir() / "busy" / "b.bin");
  HeldLock folder(box.dir() / "busy");
  Running run(box.dir() / "free", {"b.bin", "/oem0", "a.bin"});
  const RunResult r = run.finish(20s);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err.find("Waiting"), std::string::npos) << r.err;
}

// An image with room for a member of a few megabytes, and a component that takes a while
// to encode.
struct LargeAdd {
  CliSandbox box;
  Bytes image;
  LargeAdd() {
    auto plan = normal_image();
    plan.size = 0x800000;
    image = build_image(plan);
    box.write("b.bin", image);
    box.write("big.bin", pattern(3 << 20, 3));
  }
  // Starts the add and waits until its temporary member file exists.
  std::unique_ptr<Running> start() {
    auto run =
        std::make_unique<Running>(box.dir(), std::vector<std::string>{"b.bin", "/oem0", "big.bin"});
    EXPECT_TRUE(eventually([&] { return !temporaries_in(box.dir()).empty(); }));
    return run;
  }
  // The image is the old one or a sound new one with the member.
  void expect_old_or_new(const std::string& what) {
    const Bytes after = box.read("b.bin");
    if (after == image) return;
    EXPECT_TRUE(has_segment(after, 0x4012)) << what;
    EXPECT_EQ(image::word_sum(after), 0) << what;
  }
};

TEST(HardeningRuns, TerminationSignalsLeaveNoTemporaryFile) {
  TOLVAN_POSIX_ONLY("POSIX signals (Windows has console events)");
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    LargeAdd add;
    auto run = add.start();
    run->signal(sig);
    const RunResult r = run->finish();
    EXPECT_EQ(r.status, 128 + sig) << sig;
    EXPECT_TRUE(temporaries_in(add.box.dir()).empty()) << sig;
    add.expect_old_or_new(std::to_string(sig));
  }
}

// A reader that stops reading (a pager quit, "| head") ends the run as the termination
// signals do: its temporary files are removed and the image is the old or the new one.
TEST(HardeningRuns, AClosedOutputPipeLeavesNoTemporaryFile) {
  TOLVAN_POSIX_ONLY("POSIX pipes and signals");
  LargeAdd add;
  // Standard output reaches the pipe when the progress dots of an encode go to standard
  // error: the write after the reader left comes while "mid.bin" is encoded.
  add.box.write("mid.bin", pattern(1 << 20, 5));
  Invocation call = invocation({"b.bin", "/oem0", "big.bin", "/oem2", "mid.bin"}, {});
  std::vector<char*> argv = call.argv_pointers();
  std::vector<char*> envp = call.environment_pointers();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(add.box.dir().c_str()) != 0) _exit(126);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execvpe(call.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(out[1]);
  char first = 0;
  EXPECT_EQ(::read(out[0], &first, 1), 1);
  // The reader goes away while the large member is being encoded.
  EXPECT_TRUE(eventually([&] { return !temporaries_in(add.box.dir()).empty(); }));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) << std::hex << status;
  EXPECT_TRUE(temporaries_in(add.box.dir()).empty());
  add.expect_old_or_new("after the output pipe closed");
}

// A dry run keeps its work files in a private folder of the temporary directory; a
// termination signal removes that folder with what it holds.
TEST(HardeningRuns, TerminationSignalsLeaveNoDryRunFolder) {
  TOLVAN_POSIX_ONLY("POSIX signals (Windows has console events)");
  LargeAdd add;
  const fs::path tmp = add.box.path("tmp");
  fs::create_directory(tmp);
  const auto dry_run_folders = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(tmp)) {
      if (e.path().filename().string().starts_with("tolvan-dry-run-")) found.push_back(e.path());
    }
    return found;
  };
  StartOptions options;
  options.environment = {"TMPDIR=" + tmp.string()};
  Running run(add.box.dir(), {"--dry-run", "b.bin", "/oem0", "big.bin"}, options);
  EXPECT_TRUE(eventually([&] {
    const auto folders = dry_run_folders();
    return folders.size() == 1 && !temporaries_in(folders[0]).empty();
  }));
  run.signal(SIGTERM);
  const RunResult r = run.finish();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
  EXPECT_TRUE(dry_run_folders().empty());
  EXPECT_TRUE(add.box.read("b.bin") == add.image);
}

// A command whose input is missing keeps no temporary member file: a long command line of
// such commands neither runs out of temporary names nor leaves files behind meanwhile.
TEST(HardeningRuns, FailedEncodesKeepNoTemporaryFile) {
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  std::vector<std::string> args = {"b.bin"};
  for (int i = 0; i < 40; ++i) args.push_back("/acpi");  // no "ACPITBL.BIN" here
  const RunResult r = box.run(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("temporary"), std::string::npos) << r.out;
  EXPECT_TRUE(temporaries_in(box.dir()).empty());
}

TEST(HardeningRuns, TheNextRunRemovesTemporariesOfAKilledRun) {
  TOLVAN_POSIX_ONLY("the names carry POSIX process ids made by the test");
  LargeAdd add;
  auto run = add.start();
  run->signal(SIGKILL);
  run->finish();
  const auto left = temporaries_in(add.box.dir());
  ASSERT_FALSE(left.empty());
  add.expect_old_or_new("after kill -9");

  // A temporary of a process that still runs (this test) is kept, also one beside the
  // image in another folder; the dead run's are removed, there too.
  fs::create_directory(add.box.path("img"));
  write_file(add.box.path("img") / "b.bin", add.image);
  const std::string dead = ".tolvan-" + std::to_string(pid_of_ended_process()) + "-aBc123";
  const std::string live = ".tolvan-" + std::to_string(::getpid()) + "-aBc123";
  for (const std::string& name : {dead, live}) {
    add.box.write(name, bytes_of("x"));
    write_file(add.box.path("img") / name, bytes_of("x"));
  }
  const RunResult r = add.box.run({"img/b.bin", "/D"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(temporaries_in(add.box.dir()), std::vector<std::string>{live});
  EXPECT_EQ(temporaries_in(add.box.path("img")), std::vector<std::string>{live});
}

// The private folders of dry runs and repacks carry their run's pid: the next run removes
// those of runs that are gone (killed outright), and only this user's own folders of that
// pattern, never a link, a folder of a run that still goes, or another user's.
TEST(HardeningRuns, TheNextRunRemovesPrivateFoldersOfKilledRuns) {
  TOLVAN_POSIX_ONLY("the names carry POSIX process ids made by the test");
  LargeAdd add;
  const fs::path tmp = add.box.path("tmp");
  fs::create_directory(tmp);
  StartOptions options;
  options.environment = {"TMPDIR=" + tmp.string()};
  Running run(add.box.dir(), {"--dry-run", "b.bin", "/oem0", "big.bin"}, options);
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : fs::directory_iterator(tmp)) {
      if (!temporaries_in(e.path()).empty()) return true;
    }
    return false;
  }));
  run.signal(SIGKILL);
  run.finish();
  ASSERT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1);
  const fs::path killed = fs::directory_iterator(tmp)->path();

  const std::string dead = std::to_string(pid_of_ended_process());
  const std::string live = std::to_string(::getpid());
  const fs::path outside = add.box.path("outside");
  fs::create_directory(outside);
  write_file(outside / "kept", bytes_of("kept"));
  const auto private_folder = [&](const std::string& name) {
    fs::create_directory(tmp / name);
    fs::permissions(tmp / name, fs::perms::owner_all);
    write_file(tmp / name / "bios.rom", bytes_of("x"));
    return tmp / name;
  };
  private_folder("tolvan-repack-" + dead + "-aB3xyz");
  const std::vector<fs::path> kept = {
      private_folder("tolvan-dry-run-" + live + "-aB3xyz"),
      private_folder("tolvan-dry-run-aB3xyz"),  // a name without a pid
  };
  fs::create_directory_symlink(outside, tmp / ("tolvan-repack-" + dead + "-link00"));
  std::vector<fs::path> others = {};
  if (::geteuid() == 0) {
    others.push_back(private_folder("tolvan-repack-" + dead + "-other0"));
    ASSERT_EQ(::chown(others.back().c_str(), 65534, 65534), 0);
  }

  Running next(add.box.dir(), {"b.bin", "/D"}, options);
  const RunResult r = next.finish();
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path());
  std::sort(left.begin(), left.end());
  std::vector<fs::path> expected = kept;
  expected.push_back(tmp / ("tolvan-repack-" + dead + "-link00"));
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "the killed dry run's folder was " << killed;
  EXPECT_EQ(read_file(outside / "kept"), bytes_of("kept"));
}

}  // namespace
}  // namespace tolvan::testing
