// Encoder throughput (input bytes per second) and the compression ratio on each input.

#include <benchmark/benchmark.h>

#include "bench_inputs.h"
#include "lzh/encoder.h"

namespace tolvan::bench {
namespace {

// The input, the encoder and the request are set up before the loop, so the time covers
// encode_member and the release of its result.
void BM_Encode(benchmark::State& state, InputKind kind) {
  const tolvan::Bytes input = make_input(kind, static_cast<std::size_t>(state.range(0)));
  lzh::Encoder encoder;  // once per run, as in the tool
  lzh::EncodeEvents events;
  const lzh::EncodeRequest request{lzh::ENCODE_SHOW, "bench.bin", "4000:0"};
  // Lives outside the loop because each result is gone at the end of its iteration; the ratio
  // below uses the size from the last one.
  std::uint32_t compressed = 0;
  for (auto _ : state) {
    const lzh::EncodeResult r = encoder.encode_member(input, request, events);
    compressed = r.compressed_size;
    // Makes the compiler treat the output as used, so it cannot drop work whose result nobody
    // reads.
    benchmark::DoNotOptimize(r.member_file.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["ratio_pct"] = 100.0 * compressed / static_cast<double>(input.size());
}

// Each Arg registers a separate run and reaches the function as state.range(0): 64 << 10 is 65536
// bytes.
BENCHMARK_CAPTURE(BM_Encode, code, InputKind::kCode)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Encode, text, InputKind::kText)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Encode, repetitive, InputKind::kRepetitive)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20);

}  // namespace
}  // namespace tolvan::bench
