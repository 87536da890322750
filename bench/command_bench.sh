#!/bin/sh
# Whole-command timings of the built tool on synthetic images of 256 KB to 16 MB: "/D", an
# add of a 64 KB PCI option ROM ("/pci"), a release ("/oem0 release"), and a repack of the
# image's unpacked folder with that ROM as a new entry ("--repack", the add run by the
# repack). Each add, release and repack works on a fresh copy of the image (copied before
# each run, outside the timing); the folder is unpacked once per image, before the timings.
# Time: hyperfine's fastest and mean run (when installed; else the best of five runs by the
# shell clock, in both columns). On a shared machine the fastest run is the steadier figure.
# Peak memory: the maximum resident set size that /usr/bin/time -v reports.
# Usage: bench/command_bench.sh [BENCH_BUILD_DIR]   (default build/bench, from `make bench`)
set -eu
build=${1:-build/bench}
tool=$(cd "$build" && pwd)/bench/tolvan_bench_tool
tolvan=$(cd "$build" && pwd)/tolvan
[ -x "$tool" ] && [ -x "$tolvan" ] || { echo "build first: make bench" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" images "$work"
cd "$work"
# The encoder's own time for the ROM, in process, to set the add's time apart.
encode_ms=$("$tool" encode rom64k.rom | awk '{ print $4 }')

times_ms() {  # $1: prepare command, $2: command; prints "fastest mean" in ms
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 2 --runs 30 --prepare "$1" --export-json t.json "$2" >/dev/null 2>&1
    awk -F: '/"mean"/ { gsub(/[ ,]/, "", $2); mean = $2 }
             /"min"/ { gsub(/[ ,]/, "", $2); min = $2 }
             END { printf "%.1f %.1f", min * 1000, mean * 1000 }' t.json
  else
    best=""
    for _ in 1 2 3 4 5; do
      sh -c "$1"
      t0=$(date +%s%N); sh -c "$2" >/dev/null 2>&1; t1=$(date +%s%N)
      t=$((t1 - t0)); if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v t="$best" 'BEGIN { printf "%.1f %.1f", t / 1e6, t / 1e6 }'
  fi
}

peak_kb() {  # $1: prepare command, $2: command; prints the peak resident set in KB
  sh -c "$1"
  /usr/bin/time -v sh -c "exec $2" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }'
}

row() {  # $1: image label, $2: command label, $3: prepare, $4: command
  set -- "$1" "$2" "$3" "$4" $(times_ms "$3" "$4") $(peak_kb "$3" "$4")
  printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$5" "$6" "$(awk -v k="$7" 'BEGIN { printf "%.1f", k / 1024 }')"
}

echo '| image | command | fastest ms | mean ms | peak MB |'
echo '|---|---|---|---|---|'
row "-" "start-up (usage text)" "true" "$tolvan"
# The image's folder with rom64k.rom as a new "/pci" entry at the end of the manifest.
new_entry_folder() {  # $1: image, $2: folder
  "$tolvan" --unpack "$1" "$2" 2>/dev/null
  cp rom64k.rom "$2/new64k.rom"
  awk '{ line[NR] = $0 } $0 == "  ]" { close_at = NR }
       END { for (i = 1; i <= NR; i++) {
               if (i == close_at - 1) print line[i] ",\n    {\"add\": {\"option\": \"/pci\", \"file\": \"new64k.rom\"}}";
               else print line[i] } }' "$2/manifest.json" > "$2/m.json"
  mv "$2/m.json" "$2/manifest.json"
}
for kb in 256 1024 4096 16384; do
  img=image_${kb}k.bin
  for cmd in "/D" "/pci rom64k.rom" "/oem0 release"; do
    row "${kb} KB" "$cmd" "cp $img w.bin" "$tolvan w.bin $cmd"
  done
  new_entry_folder "$img" "folder_${kb}k"
  row "${kb} KB" "--repack (new /pci entry)" "cp $img w.bin" "$tolvan --repack w.bin folder_${kb}k"
done
echo "encoder alone on rom64k.rom (in process): ${encode_ms} ms"
