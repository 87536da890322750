#!/bin/sh
# The demo: a sample image made by our own code, listed, given a logo and a VGA ROM,
# listed again, and its logo extracted back to a bitmap. Runs in a scratch folder.
set -eu
build=$(cd "${1:-build/release}" && pwd)
here=$(pwd)
work="$here/demo"
rm -rf "$work"
mkdir -p "$work"
"$build/examples/tolvan_sample" "$work"
cd "$work"
tolvan="$build/tolvan"
echo "== tolvan sample.bin /D"
"$tolvan" sample.bin /D
echo
echo
echo "== tolvan sample.bin /logo logo.bmp /vga vga.rom"
"$tolvan" sample.bin /logo logo.bmp /vga vga.rom
echo
echo "== tolvan sample.bin /D"
"$tolvan" sample.bin /D
echo
echo
echo "== tolvan --check sample.bin"
"$tolvan" --check sample.bin
echo
echo "== tolvan --list --json sample.bin   (the first lines)"
"$tolvan" --list --json sample.bin | head -n 40
echo
echo "== tolvan --dry-run sample.bin /oem0 release"
"$tolvan" --dry-run sample.bin /oem0 release
echo
echo "== tolvan sample.bin /logo extract   (answer: logo_back.bmp)"
echo logo_back.bmp | "$tolvan" sample.bin /logo extract
echo
echo
echo "== tolvan --unpack sample.bin bundle   (every member into a folder, with manifest.json)"
"$tolvan" --unpack sample.bin bundle
ls bundle
echo
echo "== edit bundle/02-oem0-code.bin, then tolvan --repack sample.bin bundle --output repacked.bin"
printf 'OEM hook code, version 2 of the placeholder' > bundle/02-oem0-code.bin
"$tolvan" --repack sample.bin bundle --output repacked.bin
echo "== tolvan repacked.bin /D"
"$tolvan" repacked.bin /D
echo
echo "== tolvan --report sample.bin"
"$tolvan" --report sample.bin
echo "The demo image's report (map, components, logo): $work/sample.bin.html"
echo
ls -l "$work"
