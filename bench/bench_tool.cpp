// Helper for compare_jlha.sh and command_bench.sh:
//   tolvan_bench_tool write DIR     writes the benchmark inputs as DIR/<kind>_<KB>k.bin
//   tolvan_bench_tool encode FILE.. times our encoder on each file (best of several rounds)
//                                   and prints "<file> <MB/s> <ratio %> <ms>"
//   tolvan_bench_tool images DIR    writes synthetic images of 256 KB to 16 MB
//                                   (DIR/image_<KB>k.bin) and a 64 KB PCI option ROM
//                                   (DIR/rom64k.rom) for the whole-command timings

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_inputs.h"
#include "lzh/encoder.h"
#include "support/image_builder.h"

namespace {

using tolvan::Bytes;

int write_inputs(const std::string& dir) {
  for (const auto kind : tolvan::bench::kAllKinds) {
    for (const std::size_t size : tolvan::bench::kAllSizes) {
      const Bytes input = tolvan::bench::make_input(kind, size);
      const std::string path =
          dir + "/" + tolvan::bench::kind_name(kind) + "_" + std::to_string(size / 1024) + "k.bin";
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(input.data()),
                static_cast<std::streamsize>(input.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

int time_encoder(int argc, char** argv) {
  tolvan::lzh::Encoder encoder;
  tolvan::lzh::EncodeEvents events;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const Bytes input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    double best = 1e30;
    double total = 0;
    std::uint32_t compressed = 0;
    for (int round = 0; round < 3 || total < 0.5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      const auto r =
          encoder.encode_member(input, {tolvan::lzh::ENCODE_SHOW, "bench.bin", "4000:0"}, events);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      compressed = r.compressed_size;
      best = std::min(best, seconds);
      total += seconds;
    }
    std::printf("%s %.1f %.1f %.2f\n", argv[i], static_cast<double>(input.size()) / 1e6 / best,
                100.0 * compressed / static_cast<double>(input.size()), best * 1e3);
  }
  return 0;
}

// An image of `size` bytes (256 KB: the normal layout; larger: the large layout) whose
// chain holds an OEM0 member (the one released in the timings) and group ROMs of 32 KB
// each, up to half of the compressed area.
Bytes bench_image(std::uint32_t size) {
  auto plan = size <= 0x40000 ? tolvan::testing::normal_image() : tolvan::testing::large_image();
  plan.size = size;
  const std::uint32_t chain_start = size <= 0x40000 ? 0x10000 : 0x20000;
  const std::uint32_t area_end = size - 0x20000 + (size <= 0x40000 ? 0x1C000 : 0x5000);
  plan.members.push_back({0x4012, 0, "oemhook.bin",
                          tolvan::bench::make_input(tolvan::bench::InputKind::kCode, 8192),
                          std::nullopt});
  const std::uint32_t groups = std::min<std::uint32_t>(28, (area_end - chain_start) / 2 / 0x8000);
  for (std::uint32_t n = 0; n < groups; ++n) {
    Bytes data = tolvan::bench::make_input(tolvan::bench::InputKind::kText, 0x8000 - 64);
    data[0] = static_cast<std::uint8_t>(n);
    plan.members.push_back({static_cast<std::uint16_t>(0x4029 + n), 0,
                            "group" + std::to_string(n) + ".bin", data, std::nullopt});
  }
  plan.finish = true;
  return tolvan::testing::build_image(plan);
}

// A 64 KB PCI option ROM: 55 AA, size byte 128, a PCI data structure, x86-like code, sum 0.
Bytes pci_rom() {
  Bytes rom = tolvan::bench::make_input(tolvan::bench::InputKind::kCode, 65536);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = 128;
  tolvan::put_u16(rom, 0x18, 0x40);
  const char* pcir = "PCIR";
  for (std::size_t i = 0; i < 4; ++i) rom[0x40 + i] = static_cast<std::uint8_t>(pcir[i]);
  tolvan::put_u16(rom, 0x44, 0x8086);
  tolvan::put_u16(rom, 0x46, 0x100E);
  tolvan::put_u16(rom, 0x48, 0);
  tolvan::put_u16(rom, 0x4A, 0x18);
  rom[0x4C] = 0;
  rom[0x4D] = 0;
  rom[0x4E] = 0;
  rom[0x4F] = 0x02;  // network controller
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < rom.size(); ++i) sum += rom[i];
  rom.back() = static_cast<std::uint8_t>(0U - sum);
  return rom;
}

int write_images(const std::string& dir) {
  for (const std::uint32_t kb : {256u, 1024u, 4096u, 16384u}) {
    tolvan::testing::write_file(dir + "/image_" + std::to_string(kb) + "k.bin",
                                bench_image(kb * 1024));
  }
  tolvan::testing::write_file(dir + "/rom64k.rom", pci_rom());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 3) return write_inputs(argv[2]);
  if (mode == "encode" && argc > 2) return time_encoder(argc, argv);
  if (mode == "images" && argc == 3) return write_images(argv[2]);
  std::fprintf(stderr, "usage: %s write DIR | encode FILE... | images DIR\n", argv[0]);
  return 2;
}
