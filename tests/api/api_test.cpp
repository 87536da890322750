// The C++ API: the header compiles as C++ with the C header beside it, and many threads on
// many images at once give what one thread gives (run under the sanitizers too). The bytes
// of each change against the command line are the Python suite's (tests/python).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tolvan/tolvan.h"
#include "tolvan/tolvan.hpp"

namespace {

namespace fs = std::filesystem;
using tolvan::api::Bytes;

Bytes read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> gallery() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(TOLVAN_TEST_DATA_DIR) / "layouts")) {
    if (e.path().extension() == ".bin") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Bytes text(std::size_t size, unsigned seed) {
  const std::string words = "option rom bios component " + std::to_string(seed) + " ";
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = static_cast<std::uint8_t>(words[(i * 7 + seed) % words.size()]);
  return b;
}

struct Outcome {
  std::string json;
  std::size_t faults = 0;
  Bytes image;
  std::string said;
  bool operator==(const Outcome&) const = default;
};

// What one job does: the facts, the check, an add (or its refusal), a release, an unpack
// and repack.
Outcome job(const fs::path& path, unsigned n) {
  tolvan::api::Image image = tolvan::api::Image::open(read(path), path.filename().string());
  Outcome out{image.to_json(), image.check().size(), {}, {}};
  try {
    tolvan::api::AddOptions o;
    o.name = std::to_string(n);
    o.name += ".bin";
    const std::string kind = std::string("oem") + static_cast<char>('0' + n % 3);
    image.add(kind, text(1200 + n * 41, n), o);
    out.said = image.messages();
    image.release(kind);
    image.repack(image.unpack());
  } catch (const tolvan::api::Error& e) {
    out.said += e.what();
  }
  out.image = image.bytes();
  return out;
}

TEST(ApiThreads, ManyThreadsOnManyImagesGiveWhatOneThreadGives) {
  const std::vector<fs::path> paths = gallery();
  ASSERT_FALSE(paths.empty());
  const unsigned jobs = 64;
  std::vector<Outcome> expected;
  for (unsigned n = 0; n < jobs; ++n) expected.push_back(job(paths[n % paths.size()], n));
  std::vector<Outcome> got(jobs);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned n = t; n < jobs; n += 8) got[n] = job(paths[n % paths.size()], n);
    });
  }
  for (std::thread& t : threads) t.join();
  for (unsigned n = 0; n < jobs; ++n) EXPECT_TRUE(got[n] == expected[n]) << "job " << n;
  // Some adds went through: the test is not one of refusals only.
  std::size_t added = 0;
  for (const Outcome& o : expected) added += o.said.find(" not added") == std::string::npos;
  EXPECT_GT(added, jobs / 4);
}

TEST(ApiThreads, NoWorkFileAppearsInTheCurrentDirectory) {
  const fs::path folder = fs::temp_directory_path() / ("tolvan-api-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path old = fs::current_path();
  fs::current_path(folder);
  for (const fs::path& p : gallery()) job(p, 1), job(p, 4);
  const bool empty = fs::is_empty(folder);
  fs::current_path(old);
  fs::remove_all(folder);
  EXPECT_TRUE(empty);
}

TEST(ApiC, TheCHeaderCompilesAsCxx) {
  tolvan_image* image = nullptr;
  EXPECT_EQ(tolvan_open(reinterpret_cast<const std::uint8_t*>("x"), 1, "x", &image, nullptr),
            TOLVAN_OK);
  int sound = 1;
  EXPECT_EQ(tolvan_sound(image, &sound), TOLVAN_OK);
  EXPECT_EQ(sound, 0);
  tolvan_close(image);
}

}  // namespace
