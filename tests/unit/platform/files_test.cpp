// The file layer on a real folder: work files replace what is under their name, reads are
// bounded and refuse what is no regular file, and only the tool's own stale temporaries are
// removed.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files_posix.h"
#include "platform/temporary_files.h"
#include "support/image_builder.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_file;
using testing::write_file;

// Each test gets its own new folder, removed with all it holds at the end. The leading :: picks
// GoogleTest, since plain testing names the project's helpers here.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tolvan-files-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own buffer.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // Folder iteration has no fixed order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

// Gives the number of a process that has ended. The child leaves by _exit so that it runs none of
// the test program's exit handlers, and waitpid collects it, since an uncollected child still
// holds its number.
int ended_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(FilesTest, WriteFileReplacesWhatIsUnderTheName) {
  write_file(dir_ / "outside", bytes_of("precious"));
  fs::create_symlink(dir_ / "outside", dir_ / "link");
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "pipe", "plain"}) {
    // Plain write_file is the test helper; the qualified name is the function under test.
    EXPECT_TRUE(platform::write_file(at(name), bytes_of("new"))) << name;
    // symlink_status looks at the entry itself; status would follow a link left in place and
    // report its target as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / name))) << name;
    EXPECT_EQ(read_file(dir_ / name), bytes_of("new")) << name;
  }
  EXPECT_EQ(read_file(dir_ / "outside"), bytes_of("precious"));

  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(platform::write_file(at("folder"), bytes_of("new")));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  // The full list also shows that no work file is left behind, not even by the failed write.
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "link", "outside", "pipe", "plain"}));
}

TEST_F(FilesTest, RemoveFileRemovesALinkButNeverAFolder) {
  write_file(dir_ / "outside", bytes_of("precious"));
  fs::create_symlink(dir_ / "outside", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  EXPECT_TRUE(remove_file(at("link")));
  EXPECT_FALSE(remove_file(at("folder")));
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "outside"}));
}

TEST_F(FilesTest, ReadRegularFileSaysWhatItFound) {
  write_file(dir_ / "ten", Bytes(10, 7));
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string path;
    std::uint64_t limit;
    ReadStatus status;
    std::uint64_t size;
  };
  // The limit is inclusive: ten bytes pass at 10 and fail at 9, where the real size is still
  // reported. A plain blocking open of a pipe without a writer would hang, and /dev/zero never
  // ends.
  const Case cases[] = {
      {at("ten"), 10, ReadStatus::ok, 10},           {at("ten"), 9, ReadStatus::too_large, 10},
      {at("missing"), 10, ReadStatus::not_found, 0}, {at("pipe"), 10, ReadStatus::not_regular, 0},
      {"/dev/zero", 10, ReadStatus::not_regular, 0}, {at("folder"), 10, ReadStatus::directory, 0},
  };
  for (const Case& c : cases) {
    const FileContents got = read_regular_file(c.path, c.limit);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(got.size, c.size) << c.path;
    EXPECT_EQ(got.bytes.size(), c.status == ReadStatus::ok ? c.size : 0) << c.path;
  }
}

TEST_F(FilesTest, OnlyTheToolsOwnStaleTemporariesAreRemoved) {
  const std::string dead = std::to_string(ended_pid());
  // The parent process serves as the running one; process 1 uses its own number instead.
  const std::string live = std::to_string(::getpid() == 1 ? 1 : ::getppid());
  const std::vector<std::string> kept = {
      ".tolvan-" + live + "-aBc123",  // its process still runs
      ".tolvan-" + dead + "-aBc12",   // not the pattern
      ".tolvan-" + dead + "-aBc1234",
      ".tolvan-" + dead + "x-aBc123",
      ".tolvan--aBc123",
      "tolvan-" + dead + "-aBc123",
      "bios.rom",
  };
  for (const auto& name : kept) write_file(dir_ / name, bytes_of("x"));
  // "folder" has six characters like "aBc123", so the name fits the pattern and only being a
  // folder keeps it.
  fs::create_directory(dir_ / (".tolvan-" + dead + "-folder"));
  write_file(dir_ / (".tolvan-" + dead + "-aBc123"), bytes_of("stale"));

  EXPECT_EQ(remove_stale_temporaries(dir_.string()), 1);
  std::vector<std::string> expected = kept;
  expected.push_back(".tolvan-" + dead + "-folder");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

TEST_F(FilesTest, TemporaryFilesAreMadeBesideTheirTargetAndRemoved) {
  const std::string temp = create_temporary_file(at("bios.rom"));
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(fs::path(temp).parent_path(), dir_);
  EXPECT_TRUE(fs::path(temp).filename().string().starts_with(".tolvan-" +
                                                             std::to_string(::getpid()) + "-"));
  // A running process's own temporaries are not stale.
  EXPECT_EQ(remove_stale_temporaries(dir_.string()), 0);
  // No name is passed, so this relies on create_temporary_file having recorded the file.
  remove_temporary_files();
  EXPECT_TRUE(names().empty());
}

// A temporary file that will take a private image's mode is never open to others, not even
// for a moment: an open taken in that moment would keep reading what is written after it.
TEST_F(FilesTest, APrivateTemporaryFileIsPrivateFromItsCreation) {
  // With an empty mask the mode given at creation shows unchanged; a mask of 022 would turn 0666
  // into 0644. The mask belongs to the whole process, so the old one is put back after the loop.
  const mode_t mask = ::umask(0);
  struct Case {
    posix::TemporaryAccess access;
    mode_t mode;
  };
  for (const Case c : {Case{posix::TemporaryAccess::private_file, 0600},
                       Case{posix::TemporaryAccess::as_created, 0666}}) {
    std::string name;
    const int fd = posix::open_temporary_file(at("bios.rom"), name, c.access);
    ASSERT_GE(fd, 0);
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    // st_mode also holds the file type; 07777 keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
    ::close(fd);
  }
  ::umask(mask);
  remove_temporary_files();
}

}  // namespace
}  // namespace tolvan::platform
