#!/bin/sh
# Times Debian's jlha command (an independent "-lh5-" compressor, JVM start-up included) and
# our encoder on the benchmark inputs, generated and real (the build's corpus), side by side
# in one run. tolvan_anchor_bench times the same library in a warmed-up JVM instead; this
# shows what a user of the command sees. Usage: bench/compare_jlha.sh [BENCH_BUILD_DIR]
# (default build/bench, as made by `make bench`).
set -eu
build=${1:-build/bench}
tool=$build/bench/tolvan_bench_tool
[ -x "$tool" ] || { echo "build the benchmarks first: make bench" >&2; exit 1; }
command -v jlha >/dev/null 2>&1 || { echo "jlha not installed (apt-get install jlha-utils)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" write "$work"
for f in "$build"/bench/corpus/real_*.bin; do
  [ -f "$f" ] && cp "$f" "$work/"
done

now_ns() { date +%s%N; }

# jlha runs on the JVM: its start-up is measured on a 1-byte file and reported apart.
jlha_seconds() {  # best of 3 runs of "jlha a" on file $1, in seconds
  best=""
  for _ in 1 2 3; do
    rm -f "$work/j.lzh"
    t0=$(now_ns)
    (cd "$work" && jlha ao5q j.lzh "$1" >/dev/null 2>&1)
    t1=$(now_ns)
    t=$((t1 - t0))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

printf 'x' > "$work/one.bin"
startup=$(jlha_seconds one.bin)

printf '%-22s %12s %10s %14s %14s %10s\n' input "ours MB/s" "ours %" "jlha MB/s" "jlha-start MB/s" "jlha %"
for f in "$work"/*_*.bin; do
  name=$(basename "$f")
  size=$(wc -c < "$f")
  set -- $("$tool" encode "$f")
  ours_mbs=$2
  ours_pct=$3
  t=$(jlha_seconds "$name")
  jsize=$(wc -c < "$work/j.lzh")
  awk -v n="$name" -v s="$size" -v t="$t" -v st="$startup" -v om="$ours_mbs" -v op="$ours_pct" \
      -v js="$jsize" 'BEGIN {
        net = t - st;  # within the start-up noise on small files: no figure
        start = net > 0 ? sprintf("%.1f", s / (net / 1e9) / 1e6) : "-";
        printf "%-22s %12s %10s %14.1f %14s %10.1f\n", n, om, op, s / (t / 1e9) / 1e6,
               start, 100 * js / s }'
done
echo "jlha start-up (1-byte file): $(awk -v t="$startup" 'BEGIN { printf "%.0f ms", t / 1e6 }')"
echo "jlha % counts its whole archive (header of some 40 bytes included)."
