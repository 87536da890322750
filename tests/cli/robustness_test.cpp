// Damaged images through every kind of command: the tool ends with status 0 or 1, never
// crashes or hangs, never changes the image's size, and leaves no temporary files.
#include <gtest/gtest.h>

#include <cstdint>

#include "cli/cli_harness.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

// An image with a few members of each kind the commands look at.
Bytes base_image() {
  auto plan = normal_image();
  plan.members = {
      {0x4000, 0, "logo.bin", Bytes(300, 0x11), std::nullopt},
      {0x4086, 0, "pci.rom", Bytes(700, 0x22), std::nullopt},
      {0x4001, 0, "cpu.bin", Bytes(2048, 0x33), std::nullopt},
      {0x4012, 0, "oem.bin", Bytes(90, 0x44), std::nullopt},
  };
  return build_image(plan);
}

// Flips bytes in the chain and in the BBSS record, driven by a fixed generator.
Bytes damaged(const Bytes& image, std::uint32_t seed) {
  Bytes out = image;
  std::uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  const int flips = 1 + static_cast<int>(next() % 8);
  for (int i = 0; i < flips; ++i) {
    const std::uint32_t r = next();
    const std::size_t at = (r & 1) ? 0x10000 + (next() % 0x1400) : 0x3E100 - 32 + (next() % 80);
    out[at] = static_cast<std::uint8_t>(next() >> 24);
  }
  return out;
}

TEST(Robustness, DamagedImagesNeverCrashTheTool) {
  const Bytes image = base_image();
  const std::vector<std::vector<std::string>> commands = {
      {"/D"}, {"/pci", "extract"}, {"/oem0", "release"}, {"/logo", "extract"}, {"/vga", "vga.rom"},
  };
  Bytes rom(1024, 0x90);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 2;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    const Bytes bad = damaged(image, seed);
    for (const auto& command : commands) {
      CliSandbox box;
      box.write("b.bin", bad);
      box.write("vga.rom", rom);
      std::vector<std::string> args = {"b.bin"};
      args.insert(args.end(), command.begin(), command.end());
      const RunResult r = box.run(args, "out.bin\n");
      EXPECT_TRUE(r.status == 0 || r.status == 1)
          << "seed " << seed << " " << command[0] << " status " << r.status << "\n"
          << r.out;
      EXPECT_EQ(box.read("b.bin").size(), bad.size()) << "seed " << seed << " " << command[0];
      for (const auto& name : box.files()) {
        EXPECT_EQ(name.rfind("tolvan-", 0), std::string::npos) << name;
        EXPECT_EQ(name.rfind(".tolvan-", 0), std::string::npos) << name;
      }
    }
  }
}

}  // namespace
}  // namespace tolvan::testing
