// Helper for compare_jlha.sh:
//   tolvan_bench_tool write DIR     writes the benchmark inputs as DIR/<kind>_<KB>k.bin
//   tolvan_bench_tool encode FILE.. times our encoder on each file (best of several rounds)
//                                   and prints "<file> <MB/s> <ratio %>"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_inputs.h"
#include "lzh/encoder.h"

namespace {

using tolvan::lzh::Bytes;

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
    std::printf("%s %.1f %.1f\n", argv[i], static_cast<double>(input.size()) / 1e6 / best,
                100.0 * compressed / static_cast<double>(input.size()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 3) return write_inputs(argv[2]);
  if (mode == "encode" && argc > 2) return time_encoder(argc, argv);
  std::fprintf(stderr, "usage: %s write DIR | encode FILE...\n", argv[0]);
  return 2;
}
