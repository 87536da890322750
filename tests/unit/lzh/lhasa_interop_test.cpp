// Members we write are one-member LZH archives: Debian's lhasa, an independent decoder, must
// accept each one ("lhasa t" checks the CRC) and give the input back ("lhasa pq").

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzh/encoder.h"

namespace tolvan::lzh {
namespace {

namespace fs = std::filesystem;

bool lhasa_available() {
  return std::system("command -v lhasa >/dev/null 2>&1") == 0;
}

// "lhasa <command> '<archive>'" with its output sent to `output` (a file or /dev/null).
int run_lhasa(const char* command, const fs::path& archive, const fs::path& output) {
  std::string line = "lhasa ";
  line.append(command).append(" '").append(archive.string()).append("' > '");
  line.append(output.string()).append("' 2>/dev/null");
  return std::system(line.c_str());
}

void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tolvan-lhasa-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Bytes sample(std::size_t n, unsigned kind) {
  Bytes out(n);
  std::uint32_t x = 2463534242u + kind;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    switch (kind) {
      case 0:  // text-like: a small alphabet with repeats
        out[i] = static_cast<std::uint8_t>("BIOS image option ROM \n"[x % 23]);
        break;
      case 1:  // runs
        out[i] = static_cast<std::uint8_t>((i / 300) & 0xFF);
        break;
      case 2:  // random: stored
        out[i] = static_cast<std::uint8_t>(x >> 24);
        break;
      default:  // code-like: repeating instruction bytes with varying operands
        out[i] = (i % 5 == 4) ? static_cast<std::uint8_t>(x & 0x1F)
                              : static_cast<std::uint8_t>(0xB8 + i % 5);
        break;
    }
  }
  return out;
}

TEST(LhasaInterop, AcceptsEveryMemberAndGivesTheInputBack) {
  if (!lhasa_available()) {
    std::fprintf(stderr,
                 "\n*** lhasa is not on PATH: the LZH interoperability check is SKIPPED. ***\n"
                 "*** Install it (apt-get install lhasa) to run it.                    ***\n\n");
    GTEST_SKIP() << "lhasa not installed";
  }
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  struct Case {
    std::string name;
    Bytes input;
    unsigned flags;
  };
  const std::vector<Case> cases = {
      {"empty.bin", {}, ENCODE_SHOW},
      {"equal.bin", Bytes(1000, 'a'), ENCODE_SHOW},
      {"text.bin", sample(70000, 0), ENCODE_SHOW},
      {"runs.bin", sample(100000, 1), ENCODE_SHOW},
      {"random.bin", sample(20000, 2), ENCODE_SHOW},
      {"code.bin", sample(200000, 3), ENCODE_SHOW},
      {"stored.bin", sample(30000, 0), ENCODE_SHOW | ENCODE_STORE},
      {"again.bin", sample(70000, 0), ENCODE_SHOW},  // same input after the others
  };
  Encoder encoder;  // one run: the window carries over from member to member
  EncodeEvents events;
  for (const auto& t : cases) {
    const EncodeResult r = encoder.encode_member(t.input, {t.flags, t.name, "4000:0"}, events);
    const fs::path member = dir.path() / (t.name + ".lzh");
    const fs::path out = dir.path() / t.name;
    write_file(member, r.member_file);
    EXPECT_EQ(run_lhasa("t", member, "/dev/null"), 0) << t.name;
    ASSERT_EQ(run_lhasa("pq", member, out), 0) << t.name;
    EXPECT_TRUE(read_file(out) == t.input) << t.name;
  }
}

}  // namespace
}  // namespace tolvan::lzh
