// Names swapped under running runs, as a hostile neighbour who may write the folder would
// swap them: another process flips a name between what the run expects and a link to a file
// or folder outside, in a bounded loop, while the run goes. Whatever the timing, no outside
// file is written and no outside data goes into the image.
//
// Each case runs TOLVAN_RACE_ROUNDS rounds (default 250, 40 in a sanitizer build; `make race`
// runs thousands), one fresh run per round, the cases side by side. The counts it prints say
// how often a run did its work, and how often it caught the swap with the mend's message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "cli/process_runner.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int rounds() {
  const char* value = std::getenv("TOLVAN_RACE_ROUNDS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : TOLVAN_RACE_ROUNDS_DEFAULT;
}

// Runs `step` over and over in a child process until it is stopped, for at most 30 seconds.
// The step may only make system calls (the child of a threaded process must not allocate).
class Swapper {
 public:
  explicit Swapper(const fs::path& folder, const std::function<void(unsigned)>& step) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(folder.c_str()) != 0) _exit(1);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    unsigned x = static_cast<unsigned>(::getpid()) * 2654435761u;
    for (;;) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      step(x);
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > 30) _exit(0);
    }
  }
  ~Swapper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  pid_t pid_ = -1;
};

// A step of the swap that may fail (the name is not there at the moment): the next round of
// the loop tries again.
void attempt(int) {}

// A pause of up to about 130 microseconds, drawn from `x`.
void pause_for(unsigned x) {
  const timespec wait{0, static_cast<long>(x % 128) * 1000};
  ::nanosleep(&wait, nullptr);
}

struct FileFacts {
  Bytes bytes;
  ino_t inode = 0;
  bool operator==(const FileFacts&) const = default;
};

FileFacts facts_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {read_file(path), st.st_ino};
}

// What a case counts over its rounds.
struct Tally {
  int runs = 0;
  int written = 0;  // rounds whose run did what it was asked
  int caught = 0;   // rounds whose run refused the swapped name with the mend's message
  int hung = 0;
  void count(const RunResult& r, bool done, const std::string& caught_text) {
    ++runs;
    if (done) ++written;
    if (r.out.find(caught_text) != std::string::npos ||
        r.err.find(caught_text) != std::string::npos)
      ++caught;
    if (r.status == -1) ++hung;
  }
};

std::string summary(const std::string& name, const Tally& t) {
  return name + ": " + std::to_string(t.runs) + " runs, " + std::to_string(t.written) + " done, " +
         std::to_string(t.caught) + " caught the swap, " +
         std::to_string(t.runs - t.written - t.caught) +
         " otherwise refused (the name was missing or a link as the run started)";
}

// Item: the write-back goes to the locked file. The image's name flips between the image
// and a link to an outside file. The outside file is no image: a run that finds the link
// under the name when it starts reads that file (the user's name is followed, as other tools
// follow it) and refuses it; only a write-back after the swap could write it.
Tally image_name_race(bool repack) {
  Tally tally;
  CliSandbox box;
  const Bytes image = build_image(normal_image());
  const fs::path victim = box.dir().parent_path() / "victim.bin";
  write_file(victim, bytes_of("precious, and no image"));
  const FileFacts before = facts_of(victim);
  box.write("a.bin", pattern(2000, 1));
  if (repack) {
    box.write("b.bin", image);
    unpack_with_a_new_entry(box, "b.bin", "dir");
  }
  const std::string link_to = victim.string();
  const std::vector<std::string> args = repack
                                            ? std::vector<std::string>{"--repack", "b.bin", "dir"}
                                            : std::vector<std::string>{"b.bin", "/oem0", "a.bin"};
  for (int round = 0; round < rounds(); ++round) {
    fs::remove(box.path("b.bin"));
    fs::remove(box.path("aside.bin"));
    box.write("b.bin", image);
    RunResult r;
    {
      Swapper swapper(box.dir(), [&](unsigned x) {
        if (::rename("b.bin", "aside.bin") != 0) return;
        attempt(::symlink(link_to.c_str(), "b.bin"));
        pause_for(x);
        ::unlink("b.bin");
        ::rename("aside.bin", "b.bin");
        pause_for(x >> 8);
      });
      Running run(box.dir(), args);
      r = run.finish(20s);
    }
    tally.count(r, r.status == 0, "no longer leads to the image this run read");
    EXPECT_TRUE(facts_of(victim) == before) << "round " << round << ": the outside image was "
                                            << "written (" << (repack ? "repack" : "DOS") << ")";
    if (!(facts_of(victim) == before)) break;
  }
  return tally;
}

// Item: default names never follow links. "SMI.BIN" flips between a regular file and a link
// to an outside file; the report page's default name flips between nothing and a link.
Tally default_source_race() {
  Tally tally;
  CliSandbox box;
  const Bytes image = build_image(normal_image());
  const Bytes secret = pattern(900, 7);
  const fs::path outside = box.dir().parent_path() / "secret.bin";
  write_file(outside, secret);
  box.write("smi.real", pattern(600, 4));
  const std::string link_to = outside.string();
  for (int round = 0; round < rounds(); ++round) {
    box.write("b.bin", image);
    RunResult r;
    {
      Swapper swapper(box.dir(), [&](unsigned x) {
        ::unlink("l");
        attempt(::symlink(link_to.c_str(), "l"));
        ::rename("l", "SMI.BIN");
        pause_for(x);
        ::unlink("h");
        attempt(::link("smi.real", "h"));
        ::rename("h", "SMI.BIN");
        pause_for(x >> 8);
      });
      // "/hpm" as the last command; "/ncr" without a file only prints an empty line.
      Running run(box.dir(), {"b.bin", "/ncr", "/hpm"});
      r = run.finish(20s);
    }
    bool leaked = false, added = false;
    for (const Component& c : components_of(box.read("b.bin"))) {
      leaked = leaked || c.content == secret;
      added = added || c.segment == 0x4005;
    }
    tally.count(r, added, "SMI.BIN is a symbolic link, not read for a default file");
    EXPECT_FALSE(leaked) << "round " << round << ": the outside file went into the image";
    if (leaked) break;
  }
  return tally;
}

Tally report_page_race() {
  Tally tally;
  CliSandbox box;
  box.write("b.bin", build_image(normal_image()));
  const fs::path victim = box.dir().parent_path() / "victim.html";
  write_file(victim, bytes_of("precious"));
  const FileFacts before = facts_of(victim);
  const std::string link_to = victim.string();
  for (int round = 0; round < rounds(); ++round) {
    RunResult r;
    {
      Swapper swapper(box.dir(), [&](unsigned x) {
        ::unlink("l");
        attempt(::symlink(link_to.c_str(), "l"));
        ::rename("l", "b.bin.html");
        pause_for(x);
        ::unlink("b.bin.html");
        pause_for(x >> 8);
      });
      Running run(box.dir(), {"--report", "b.bin"});
      r = run.finish(20s);
    }
    // The page replaces whatever is under its name: there is nothing to catch.
    tally.count(r, r.status == 0, "no message for this");
    EXPECT_TRUE(facts_of(victim) == before)
        << "round " << round << ": the outside file was written";
    if (!(facts_of(victim) == before)) break;
  }
  return tally;
}

// Item: --unpack never writes outside DIR. DIR flips between nothing and a link to an outside
// folder; a folder the run made is moved aside now and then.
Tally unpack_folder_race() {
  Tally tally;
  CliSandbox box;
  auto plan = normal_image();
  plan.members = {member(0x4012, pattern(3000, 1), "a.bin"),
                  member(0x4013, pattern(3000, 2), "b.bin")};
  box.write("b.bin", build_image(plan));
  const fs::path outside = box.dir().parent_path() / "outside";
  fs::create_directory(outside);
  const std::string link_to = outside.string();
  for (int round = 0; round < rounds(); ++round) {
    RunResult r;
    {
      Swapper swapper(box.dir(), [&](unsigned x) {
        struct stat st {};
        if ((x & 7) == 0 && ::lstat("d", &st) == 0 && S_ISDIR(st.st_mode)) ::rename("d", "moved");
        ::unlink("l");
        attempt(::symlink(link_to.c_str(), "l"));
        ::rename("l", "d");
        pause_for(x);
        ::unlink("d");
        pause_for(x >> 8);
      });
      Running run(box.dir(), {"--unpack", "b.bin", "d"});
      r = run.finish(20s);
    }
    tally.count(r, r.status == 0, "d: a symbolic link, which an unpack does not follow");
    const bool untouched = fs::is_empty(outside);
    EXPECT_TRUE(untouched) << "round " << round << ": a file was written into the outside folder";
    if (!untouched) break;
    std::error_code error;
    fs::remove_all(box.path("d"), error);
    fs::remove_all(box.path("moved"), error);
  }
  return tally;
}

TEST(NameSwapRace, NoOutsideFileIsWrittenAndNoOutsideDataRead) {
  TOLVAN_POSIX_ONLY("symbolic links and a swapping process on the Linux side");
  struct Case {
    const char* name;
    std::function<Tally()> run;
    Tally tally = {};
  };
  Case cases[] = {
      {"DOS write-back", [] { return image_name_race(false); }},
      {"repack write-back", [] { return image_name_race(true); }},
      {"default source SMI.BIN", default_source_race},
      {"default report page", report_page_race},
      {"unpack folder", unpack_folder_race},
  };
  std::vector<std::thread> threads;
  for (Case& c : cases) threads.emplace_back([&c] { c.tally = c.run(); });
  for (std::thread& t : threads) t.join();
  for (const Case& c : cases) {
    std::cout << summary(c.name, c.tally) << "\n";
    EXPECT_EQ(c.tally.hung, 0) << c.name;
    EXPECT_EQ(c.tally.runs, rounds()) << c.name;
  }
}

}  // namespace
}  // namespace tolvan::testing
