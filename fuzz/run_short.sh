#!/bin/sh
# Short fuzz run (the smoke test of `make test`): builds every libFuzzer target
# (fuzz/fuzz_*.cpp) with clang into BUILD_DIR, as far as it is not built already, and runs
# the targets side by side, FUZZ_PARALLEL at a time (default JOBS, else 4), each one on all
# its inputs (seeds and corpus) and then for SECONDS seconds more (default 3). Exits non-zero
# when a target finds a crash, a failed check, a leak or a hang, or when the build fails.
# Without clang++ it says so loudly and exits 0.
#
#   fuzz/run_short.sh BUILD_DIR [SECONDS]
#
# Each target keeps its corpus in BUILD_DIR/corpus/NAME, so later runs start from what
# earlier runs found; seed inputs in fuzz/corpus/NAME and the dictionary fuzz/dict/NAME.dict
# (if there) are used as well. Crash inputs go to BUILD_DIR/artifacts/, each target's output
# to BUILD_DIR/logs/NAME.log (shown when it fails). FUZZ_TARGETS names the targets to run
# (default: all). Long hunts: fuzz/run_long.sh (make fuzz-long).
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
seconds=${2:-3}
jobs=${JOBS:-4}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# One target (the script runs itself once per target, FUZZ_PARALLEL at a time): its line
# of the summary, and its log when it fails.
if [ "${3:-}" = --one ]; then
  name=$4
  log="$build_dir/logs/$name.log"
  mkdir -p "$build_dir/corpus/$name"
  seeds=
  [ -d "$source_dir/fuzz/corpus/$name" ] && seeds="$source_dir/fuzz/corpus/$name"
  dict=
  [ -f "$source_dir/fuzz/dict/$name.dict" ] && dict="-dict=$source_dir/fuzz/dict/$name.dict"
  # $dict and $seeds stay unquoted: no argument at all when they are empty.
  # shellcheck disable=SC2086
  if "$build_dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 $dict -artifact_prefix="$build_dir/artifacts/$name-" \
      "$build_dir/corpus/$name" $seeds >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    echo "== $name: ok (${runs:-?} inputs, coverage ${cov:-?})"
  else
    echo "FAILED: $name (inputs in $build_dir/artifacts/, output in $log):"
    tail -40 "$log"
    echo "FAILED: $name" >>"$build_dir/logs/failed"
  fi
  exit 0
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "=================================================="
  echo "SKIPPED: clang++ not found; no fuzz targets were run"
  echo "=================================================="
  exit 0
fi

# clang without its libFuzzer runtime cannot build the targets: say so, as for no clang.
probe_dir=$(mktemp -d)
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
  > "$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
    >/dev/null 2>&1; then
  rm -rf "$probe_dir"
  echo "=================================================================="
  echo "SKIPPED: clang++ cannot link libFuzzer targets; no fuzz targets run"
  echo "=================================================================="
  exit 0
fi
rm -rf "$probe_dir"

# Later runs build only what changed.
CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVAN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target tolvan_fuzz_targets

names=
for source in "$source_dir"/fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cpp)
  if [ -n "${FUZZ_TARGETS:-}" ]; then
    case " $FUZZ_TARGETS " in
      *" $name "*) ;;
      *) continue ;;
    esac
  fi
  names="$names $name"
done
if [ -z "$names" ]; then
  echo "FAILED: no fuzz targets found"
  exit 1
fi
status=0
for name in $names; do
  if [ ! -x "$build_dir/fuzz/$name" ]; then
    echo "FAILED: $name was not built"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

mkdir -p "$build_dir/artifacts" "$build_dir/logs"
rm -f "$build_dir/logs/failed"
parallel=${FUZZ_PARALLEL:-$jobs}
echo "== $(echo "$names" | wc -w) targets, ${seconds}s each after their inputs, $parallel at a time"
# shellcheck disable=SC2086
printf '%s\n' $names | xargs -P "$parallel" -I NAME sh "$0" "$build_dir" "$seconds" --one NAME
if [ -f "$build_dir/logs/failed" ]; then
  cat "$build_dir/logs/failed"
  exit 1
fi
exit 0
