#!/bin/sh
# Short fuzz run: builds every libFuzzer target (fuzz/fuzz_*.cpp) with clang into BUILD_DIR
# and runs each one for SECONDS seconds (default 10). Exits non-zero when a target finds a
# crash, a failed check or a hang, or when the build fails. Without clang++ it says so
# loudly and exits 0.
#
#   fuzz/run_short.sh BUILD_DIR [SECONDS]
#
# Each target keeps its corpus in BUILD_DIR/corpus/NAME, so later runs start from what
# earlier runs found; seed inputs in fuzz/corpus/NAME and the dictionary fuzz/dict/NAME.dict
# (if there) are used as well. Crash inputs go to BUILD_DIR/artifacts/. FUZZ_TARGETS names
# the targets to run (default: all). Long hunts: fuzz/run_long.sh (make fuzz-long).
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
seconds=${2:-10}
jobs=${JOBS:-4}
targets=${FUZZ_TARGETS:-}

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

source_dir=$(cd "$(dirname "$0")/.." && pwd)
CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVAN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target tolvan_fuzz_targets

mkdir -p "$build_dir/artifacts"
status=0
found=0
for source in "$source_dir"/fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cpp)
  if [ -n "$targets" ]; then
    case " $targets " in
      *" $name "*) ;;
      *) continue ;;
    esac
  fi
  target="$build_dir/fuzz/$name"
  found=$((found + 1))
  if [ ! -x "$target" ]; then
    echo "FAILED: $name was not built"
    status=1
    continue
  fi
  mkdir -p "$build_dir/corpus/$name"
  seeds=
  [ -d "$source_dir/fuzz/corpus/$name" ] && seeds="$source_dir/fuzz/corpus/$name"
  dict=
  [ -f "$source_dir/fuzz/dict/$name.dict" ] && dict="-dict=$source_dir/fuzz/dict/$name.dict"
  echo "== $name: ${seconds}s"
  # $dict and $seeds stay unquoted: no argument at all when they are empty.
  # shellcheck disable=SC2086
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      $dict -artifact_prefix="$build_dir/artifacts/$name-" "$build_dir/corpus/$name" $seeds; then
    echo "== $name: ok"
  else
    echo "FAILED: $name (inputs in $build_dir/artifacts/)"
    status=1
  fi
done

if [ "$found" -eq 0 ]; then
  echo "FAILED: no fuzz targets found"
  status=1
fi
exit $status
