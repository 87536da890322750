// The image lock: held from the read to the end of the run, and moved to the file that a
// write-back puts under the image's name, so that no other run can take the new file.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  const FileContents read = lock_and_read_image(image_, 100, [&] { waited = true; });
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
  ASSERT_TRUE(lock_work_folder(dir_.string(), {}));
  EXPECT_FALSE(lockable(dir_));
  release_run_locks();
  EXPECT_TRUE(lockable(dir_));
  EXPECT_FALSE(lock_work_folder((dir_ / "missing").string(), {}));
}

}  // namespace
}  // namespace tolvan::platform
