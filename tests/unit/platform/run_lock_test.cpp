// The image lock: held from the read to the end of the run, and moved to the file that a
// write-back puts under the image's name, so that no other run can take the new file; the
// write-back goes to the locked file only; readers share the lock; a waiting run learns who
// holds the lock and waits as long as it is told.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/image_builder.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_file;
using testing::write_file;

// True when another open of the file can take the lock at once.
bool lockable(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Holds a flock (LOCK_EX or LOCK_SH) on a file until it goes, as another run would.
class HeldLock {
 public:
  HeldLock(const fs::path& path, int operation) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, operation), 0) << path;
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tolvan-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    image_ = dir_ / "b.bin";
    write_file(image_, bytes_of("old image"));
  }
  void TearDown() override {
    release_run_locks();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path image_;
};

TEST_F(RunLockTest, TheLockFollowsTheImageThroughAReplacingWriteBack) {
  bool waited = false;
  const FileContents read = lock_and_read_image(image_, 100, {[&](long) { waited = true; }});
  ASSERT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.bytes, bytes_of("old image"));
  EXPECT_FALSE(waited);
  EXPECT_FALSE(lockable(image_));

  const ino_t before = inode_of(image_);
  ASSERT_TRUE(write_file_atomic(image_.string(), bytes_of("new image")));
  EXPECT_NE(inode_of(image_), before);
  EXPECT_EQ(read_file(image_), bytes_of("new image"));
  EXPECT_FALSE(lockable(image_)) << "the new file under the name is not locked";

  release_run_locks();
  EXPECT_TRUE(lockable(image_));
}

TEST_F(RunLockTest, AHardLinkedImageIsWrittenInPlaceAndStaysLocked) {
  fs::create_hard_link(image_, dir_ / "alias.bin");
  ASSERT_EQ(lock_and_read_image(image_, 100, {}).status, ReadStatus::ok);
  const ino_t before = inode_of(image_);
  ASSERT_TRUE(write_file_atomic(image_.string(), bytes_of("longer new image")));
  EXPECT_EQ(inode_of(image_), before);
  EXPECT_EQ(read_file(dir_ / "alias.bin"), bytes_of("longer new image"));
  EXPECT_FALSE(lockable(image_));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// The replacing file is written while it is private: a neighbour who may not read the
// image cannot read its bytes through the file that is about to replace it.
TEST_F(RunLockTest, APrivateImageIsNeverReadableByOthersWhileItIsReplaced) {
  ASSERT_EQ(::chmod(image_.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::atomic<unsigned> seen{0};
  std::thread watcher([&] {
    while (!done.load()) {
      std::error_code error;
      for (const auto& e : fs::directory_iterator(dir_, error)) {
        struct stat st {};
        if (e.path().filename().string().starts_with(".tolvan-") &&
            ::lstat(e.path().c_str(), &st) == 0) {
          seen.fetch_or(st.st_mode & 077);
        }
      }
    }
  });
  const std::vector<std::uint8_t> image(48U << 20, 0x5A);
  for (int i = 0; i < 3 && seen.load() == 0; ++i) {
    EXPECT_TRUE(write_file_atomic(image_.string(), image));
  }
  done.store(true);
  watcher.join();
  EXPECT_EQ(seen.load(), 0u) << "the replacing file had mode bits 0" << std::oct << seen.load()
                             << " for others";
  struct stat st {};
  ASSERT_EQ(::stat(image_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The name is changed while the run holds the image: made a link to another file, given to
// another file, or removed. The write-back refuses, and neither file changes.
TEST_F(RunLockTest, TheWriteBackGoesToTheLockedFileOrNowhere) {
  enum class Change { link_to_outside, other_file, removed };
  for (const bool hard_linked : {false, true}) {
    for (const Change change : {Change::link_to_outside, Change::other_file, Change::removed}) {
      const std::string what = std::string(hard_linked ? "hard-linked, " : "") +
                               std::to_string(static_cast<int>(change));
      write_file(image_, bytes_of("old image"));
      if (hard_linked) fs::create_hard_link(image_, dir_ / "alias.bin");
      write_file(dir_ / "outside", bytes_of("precious"));
      ASSERT_EQ(lock_and_read_image(image_, 100, {}).status, ReadStatus::ok) << what;
      fs::rename(image_, dir_ / "aside.bin");
      if (change == Change::link_to_outside) fs::create_symlink(dir_ / "outside", image_);
      if (change == Change::other_file) write_file(image_, bytes_of("another file"));

      EXPECT_EQ(write_locked_image(image_.string(), bytes_of("new image")), WriteBack::name_changed)
          << what;
      EXPECT_EQ(read_file(dir_ / "outside"), bytes_of("precious")) << what;
      EXPECT_EQ(read_file(dir_ / "aside.bin"), bytes_of("old image")) << what;
      if (change == Change::other_file) {
        EXPECT_EQ(read_file(image_), bytes_of("another file")) << what;
      }
      for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".tolvan-")) << what << e.path();
        EXPECT_EQ(e.path().filename().string().find(".tolvan-backup-"), std::string::npos) << what;
      }
      release_run_locks();
      for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    }
  }
}

// An image followed through a link the user typed is written, the link kept; a second
// write-back in the same run goes to the new file that the first one made.
TEST_F(RunLockTest, ALockedImageBehindALinkIsWrittenThroughIt) {
  fs::create_symlink(image_, dir_ / "typed.bin");
  const std::string typed = (dir_ / "typed.bin").string();
  ASSERT_EQ(lock_and_read_image(typed, 100, {}).status, ReadStatus::ok);
  ASSERT_EQ(write_locked_image(typed, bytes_of("first")), WriteBack::written);
  ASSERT_EQ(write_locked_image(typed, bytes_of("second")), WriteBack::written);
  EXPECT_TRUE(fs::is_symlink(dir_ / "typed.bin"));
  EXPECT_EQ(read_file(image_), bytes_of("second"));
  EXPECT_FALSE(lockable(image_));
}

// The in-place write's backup only ever appears whole under its name: a watcher that reads
// it whenever it sees it finds the old image every time.
TEST_F(RunLockTest, AnInPlaceBackupIsWholeWheneverItHasItsName) {
  const Bytes old_image(16U << 20, 0x3C);
  write_file(image_, old_image);
  fs::create_hard_link(image_, dir_ / "alias.bin");
  const fs::path backup = dir_ / ("b.bin.tolvan-backup-" + std::to_string(::getpid()));
  std::atomic<bool> done{false};
  std::atomic<int> seen{0}, partial{0};
  std::thread watcher([&] {
    while (!done.load()) {
      struct stat st {};
      if (::stat(backup.c_str(), &st) != 0) continue;
      ++seen;
      if (static_cast<std::size_t>(st.st_size) != old_image.size()) ++partial;
    }
  });
  const Bytes new_image(16U << 20, 0x5A);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(write_file_atomic(image_.string(), i % 2 == 0 ? new_image : old_image));
  }
  done.store(true);
  watcher.join();
  EXPECT_EQ(partial.load(), 0) << "of " << seen.load() << " looks at the backup";
  EXPECT_FALSE(fs::exists(backup));
}

// A backup left by a run that is gone is found under any name of the image in its folder;
// one of a run that still goes (the one that started this test) and one of another file are
// not.
TEST_F(RunLockTest, BackupsOfWritesCutShortAreFound) {
  fs::create_hard_link(image_, dir_ / "alias.bin");
  write_file(dir_ / "other.bin", bytes_of("other"));
  const pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = ".tolvan-backup-" + std::to_string(dead);
  const std::string live = ".tolvan-backup-" + std::to_string(::getppid());
  for (const std::string& name :
       {"b.bin" + gone, "alias.bin" + gone, "b.bin" + live, "other.bin" + gone}) {
    write_file(dir_ / name, bytes_of("old image"));
  }
  const std::vector<std::string> found = interrupted_write_backups(image_.string());
  EXPECT_EQ(found, (std::vector<std::string>{(dir_ / ("alias.bin" + gone)).string(),
                                             (dir_ / ("b.bin" + gone)).string()}));
  EXPECT_TRUE(interrupted_write_backups((dir_ / "missing").string()).empty());
}

// A reader waits for a writer's exclusive lock, but not for another reader, and gives the
// lock up once it has read.
TEST_F(RunLockTest, AReaderSharesTheLockWithReadersAndWaitsForAWriter) {
  {
    HeldLock reader(image_, LOCK_SH);
    bool waited = false;
    EXPECT_EQ(read_image_shared(image_, 100, {[&](long) { waited = true; }}).status,
              ReadStatus::ok);
    EXPECT_FALSE(waited);
  }
  HeldLock writer(image_, LOCK_EX);
  long holder = -1;
  const auto start = std::chrono::steady_clock::now();
  const FileContents read = read_image_shared(image_, 100, {[&](long pid) { holder = pid; }, 1});
  EXPECT_EQ(read.status, ReadStatus::locked);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(holder, ::getpid()) << "the holder is this process";
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writer.release();
  });
  EXPECT_EQ(read_image_shared(image_, 100, {}).status, ReadStatus::ok);
  release.join();
  EXPECT_TRUE(lockable(image_));
}

TEST_F(RunLockTest, AWaitForTheImageOrFolderEndsAtItsLimit) {
  HeldLock image(image_, LOCK_EX);
  HeldLock folder(dir_, LOCK_EX);
  int notices = 0;
  const LockWait wait{[&](long) { ++notices; }, 1};
  EXPECT_EQ(lock_and_read_image(image_, 100, wait).status, ReadStatus::locked);
  EXPECT_EQ(lock_work_folder(dir_.string(), wait), FolderLock::timed_out);
  EXPECT_EQ(notices, 2);
  image.release();
  folder.release();
  EXPECT_EQ(lock_and_read_image(image_, 100, wait).status, ReadStatus::ok);
  EXPECT_EQ(lock_work_folder(dir_.string(), wait), FolderLock::locked);
  EXPECT_EQ(notices, 2);
}

TEST_F(RunLockTest, WhatCannotBeReadIsNeitherLockedNorRead) {
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::uint64_t limit;
    ReadStatus status;
  };
  const Case cases[] = {
      {dir_ / "missing", 100, ReadStatus::not_found},
      {dir_ / "folder", 100, ReadStatus::directory},
      {dir_ / "pipe", 100, ReadStatus::not_regular},
      {image_, 8, ReadStatus::too_large},
  };
  for (const Case& c : cases) {
    const FileContents read = lock_and_read_image(c.path, c.limit, {});
    EXPECT_EQ(read.status, c.status) << c.path;
    EXPECT_TRUE(read.bytes.empty()) << c.path;
  }
  EXPECT_TRUE(lockable(image_));
}

TEST_F(RunLockTest, TheWorkFolderLockIsHeldUntilReleased) {
  ASSERT_EQ(lock_work_folder(dir_.string(), {}), FolderLock::locked);
  EXPECT_FALSE(lockable(dir_));
  release_run_locks();
  EXPECT_TRUE(lockable(dir_));
  EXPECT_EQ(lock_work_folder((dir_ / "missing").string(), {}), FolderLock::not_locked);
}

}  // namespace
}  // namespace tolvan::platform
