// Decoder throughput (output bytes per second) on the encode benchmark's inputs, encoded by
// our encoder.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_inputs.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"

namespace tolvan::bench {
namespace {

// Encodes the input once before the loop, so only decode_member and the checks around it are
// timed. The benchmark argument is the uncompressed size in bytes.
void BM_Decode(benchmark::State& state, InputKind kind) {
  const tolvan::Bytes input = make_input(kind, static_cast<std::size_t>(state.range(0)));
  lzh::Encoder encoder;
  lzh::EncodeEvents events;
  const lzh::EncodeResult encoded =
      encoder.encode_member(input, {lzh::ENCODE_SHOW, "bench.bin", "4000:0"}, events);
  lzh::Decoder decoder;
  for (auto _ : state) {
    // One decoder serves all iterations, so its construction is not part of the figure.
    const lzh::DecodeResult r = decoder.decode_member(encoded.member_file);
    benchmark::DoNotOptimize(r.data.data());
    if (r.data.size() != input.size()) state.SkipWithError("decoded size differs");
  }
  // Counts uncompressed bytes, which keeps the rate comparable with that of the encode benchmark.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  // Compressed size as a percentage of the input, so lower is better: 16384 bytes from 65536 give
  // 25.
  state.counters["ratio_pct"] = 100.0 * encoded.compressed_size / static_cast<double>(input.size());
}

BENCHMARK_CAPTURE(BM_Decode, code, InputKind::kCode)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Decode, text, InputKind::kText)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Decode, repetitive, InputKind::kRepetitive)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20);

}  // namespace
}  // namespace tolvan::bench
