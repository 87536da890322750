#!/bin/sh
# Writes the real benchmark inputs into DIR: machine code (the .text, .rodata and .data
# sections of installed Debian binaries, taken with objcopy) and English man-page sources of
# base packages (decompressed), 64 KB and 1 MB of each:
#
#   DIR/real_code_64k.bin  DIR/real_code_1m.bin  DIR/real_text_64k.bin  DIR/real_text_1m.bin
#
# Usage: bench/make_corpus.sh DIR
#
# The files are the same for the same set of package versions: the binaries and pages are
# taken in a fixed order, and each input is the first 64 KB or 1 MB of that stream. Their
# SHA-256 sums are compared with bench/corpus.sha256, which names the package versions they
# were made from; where this machine's files differ the script says so (and which packages
# have other versions), and the bench then runs on this machine's files.
set -eu
dir=${1:?usage: bench/make_corpus.sh DIR}
here=$(dirname "$0")
mkdir -p "$dir"
command -v objcopy >/dev/null 2>&1 || { echo "objcopy not found (apt-get install binutils)" >&2; exit 1; }

# The binaries, in this order, with the package that ships each.
binaries="coreutils:/usr/bin/true coreutils:/usr/bin/ls tar:/usr/bin/tar bash:/usr/bin/bash
  libc6:/lib/x86_64-linux-gnu/libc.so.6"
# The packages whose man pages (sections 1 to 8, English only) make the text, in this order.
pages="bash coreutils tar grep sed findutils diffutils gzip dpkg apt util-linux"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: > "$work/code"
for entry in $binaries; do
  file=${entry#*:}
  [ -f "$file" ] || { echo "missing $file (package ${entry%%:*})" >&2; exit 1; }
  for section in .text .rodata .data; do
    objcopy -O binary --only-section="$section" "$file" "$work/section"
    cat "$work/section" >> "$work/code"
  done
done

: > "$work/text"
for package in $pages; do
  dpkg -L "$package" | grep -E '^/usr/share/man/man[1-8]/[^/]+\.gz$' | LC_ALL=C sort |
    while read -r page; do
      [ -L "$page" ] || [ ! -f "$page" ] || zcat "$page"
    done >> "$work/text"
done

cut_to() {  # cut_to SOURCE BYTES OUT
  head -c "$2" "$1" > "$3"
  [ "$(wc -c < "$3")" -eq "$2" ] || { echo "only $(wc -c < "$1") bytes for $3" >&2; exit 1; }
}
cut_to "$work/code" 65536 "$dir/real_code_64k.bin"
cut_to "$work/code" 1048576 "$dir/real_code_1m.bin"
cut_to "$work/text" 65536 "$dir/real_text_64k.bin"
cut_to "$work/text" 1048576 "$dir/real_text_1m.bin"

# The versions the inputs came from, and their sums.
versions() {
  for package in coreutils tar bash libc6 $pages; do echo "$package"; done | LC_ALL=C sort -u |
    while read -r package; do
      echo "# $package $(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo missing)"
    done
}
{
  versions
  (cd "$dir" && sha256sum real_code_64k.bin real_code_1m.bin real_text_64k.bin real_text_1m.bin)
} > "$dir/corpus.sha256"

if [ -f "$here/corpus.sha256" ]; then
  if cmp -s "$here/corpus.sha256" "$dir/corpus.sha256"; then
    echo "corpus: the recorded inputs (bench/corpus.sha256)"
  else
    echo "corpus: this machine's files differ from bench/corpus.sha256; the figures are not"
    echo "comparable with the recorded ones. Differences (< recorded, > here):"
    diff "$here/corpus.sha256" "$dir/corpus.sha256" | grep '^[<>]' || true
  fi
fi
