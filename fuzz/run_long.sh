#!/bin/sh
# Long fuzz hunt: builds every libFuzzer target (fuzz/fuzz_*.cpp) with clang into BUILD_DIR
# and runs the targets side by side, one process (one core) each, until each has run RUNS
# inputs (default 10,000,000). Then it writes BUILD_DIR/fuzz-long.md, the table of the hunt:
# executions, time, executions a second (of the time it ran, and of the processor time it
# had: on a busy machine a target gets less than a core), coverage, corpus and findings per
# target. Exits non-zero when a target finds a crash, a failed check, a leak or a hang, or
# when the build fails.
#
#   fuzz/run_long.sh BUILD_DIR
#
# Set in the environment (make fuzz-long passes them on):
#   FUZZ_RUNS      inputs per target (default 10000000)
#   FUZZ_PARALLEL  targets running at a time (default: all of them)
#   FUZZ_SECONDS   a time limit per target as well (default: none)
#   FUZZ_TARGETS   the targets to run, in the order they start (default: all)
#   JOBS           build jobs (default 4)
#   FUZZ_FLAGS     more libFuzzer flags for every target (default none), e.g. -entropic=0
#
# A target stops at its first finding (its input goes to BUILD_DIR/artifacts/); its row
# says so. Corpora are kept in BUILD_DIR/corpus/NAME, so each hunt starts where the last
# ended; seeds in fuzz/corpus/NAME and the dictionary fuzz/dict/NAME.dict are used when
# there. Logs: BUILD_DIR/logs/NAME.log.
#
# Allocation and free stacks of heap reports are not recorded (ASAN_OPTIONS defaults to
# malloc_context_size=0): taking them cost the targets that allocate much (the JSON ones) a
# fifth of their time. Replay a finding without it to see them.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
runs=${FUZZ_RUNS:-10000000}
seconds=${FUZZ_SECONDS:-}
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}"

# One target (the script runs itself once per target, FUZZ_PARALLEL at a time).
if [ "${2:-}" = --one ]; then
  name=$3
  log="$build_dir/logs/$name.log"
  mkdir -p "$build_dir/corpus/$name"
  seeds=
  [ -d "$source_dir/fuzz/corpus/$name" ] && seeds="$source_dir/fuzz/corpus/$name"
  dict=
  [ -f "$source_dir/fuzz/dict/$name.dict" ] && dict="-dict=$source_dir/fuzz/dict/$name.dict"
  limit=
  [ -n "$seconds" ] && limit="-max_total_time=$seconds"
  start=$(date +%s.%N)
  status=0
  # -reload=0: each target has a corpus folder of its own, so there is nothing new to read
  # back from it (with its default, libFuzzer lists and reads the folder again every second).
  # $seeds, $dict, $limit and the flags stay unquoted: no argument at all when they are empty.
  # shellcheck disable=SC2086
  "$build_dir/fuzz/$name" -runs="$runs" $limit -timeout=10 -rss_limit_mb=2048 -reload=0 \
    ${FUZZ_FLAGS:-} -print_final_stats=1 $dict -artifact_prefix="$build_dir/artifacts/$name-" \
    "$build_dir/corpus/$name" $seeds >"$log" 2>&1 || status=$?
  # The processor time the target had (its user and system time, from the shell's
  # `times`): on a busy machine less than the time it ran.
  times >"$build_dir/logs/$name.times"  # in this shell: a subshell has no children
  cpu=$(tail -1 "$build_dir/logs/$name.times" | awk '{ t = 0; for (i = 1; i <= 2; i++) {
    split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%.1f", t }')
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  echo "$status $took $cpu" >"$build_dir/logs/$name.status"
  echo "== $name: status $status after $took s ($cpu s of processor time)"
  exit 0
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: the fuzz targets need it (make deps-fuzz)" >&2
  exit 1
fi
CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVAN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "${JOBS:-4}" --target tolvan_fuzz_targets

# FUZZ_TARGETS in its order (the first start first), else every target.
names=
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for name in $FUZZ_TARGETS; do
    if [ ! -e "$source_dir/fuzz/$name.cpp" ]; then
      echo "FAILED: no fuzz target $name (fuzz/$name.cpp)" >&2
      exit 1
    fi
    names="$names $name"
  done
else
  for source in "$source_dir"/fuzz/fuzz_*.cpp; do
    names="$names $(basename "$source" .cpp)"
  done
fi
if [ -z "$names" ]; then
  echo "FAILED: no fuzz targets found" >&2
  exit 1
fi
count=$(echo "$names" | wc -w)
parallel=${FUZZ_PARALLEL:-$count}
mkdir -p "$build_dir/logs" "$build_dir/artifacts"
rm -f "$build_dir"/logs/*.status
echo "== $count targets, $runs inputs each, $parallel at a time"
started=$(date +%s)
# shellcheck disable=SC2086
printf '%s\n' $names | xargs -P "$parallel" -I NAME sh "$0" "$build_dir" --one NAME

# The table. Coverage, features and corpus come from libFuzzer's last status line.
table="$build_dir/fuzz-long.md"
status=0
{
  echo "| target | executions | time | exec/s | exec/s of processor time | coverage | features | corpus | findings |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---|"
  for name in $names; do
    log="$build_dir/logs/$name.log"
    read -r code took cpu <"$build_dir/logs/$name.status" || { code=1; took=0; cpu=0; }
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [ -n "$execs" ] || execs=$(echo "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
    execs=${execs:-0}
    cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p')
    rate=$(awk -v n="$execs" -v t="$took" 'BEGIN { printf "%d", (t > 0 ? n / t : 0) }')
    cpu_rate=$(awk -v n="$execs" -v t="${cpu:-0}" 'BEGIN { printf "%d", (t > 0 ? n / t : 0) }')
    if [ "$code" -eq 0 ]; then
      found=none
    else
      status=1
      found=$(grep -m1 -E '^(==[0-9]+== ?ERROR|SUMMARY|ERROR:)' "$log" | sed 's/|/\\|/g' || true)
      found="${found:-status $code} (see logs/$name.log)"
    fi
    whole=${took%.*}
    printf '| %s | %s | %d:%02d:%02d | %s | %s | %s | %s | %s | %s |\n' "$name" "$execs" \
      $((whole / 3600)) $((whole % 3600 / 60)) $((whole % 60)) "$rate" "$cpu_rate" \
      "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found"
  done
} >"$table"
total=$(($(date +%s) - started))
echo "== done in $((total / 60)) min; $table:"
cat "$table"
exit $status
