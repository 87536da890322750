#!/bin/sh
# The library and the Python module as installed: a staged `make install` (PREFIX=/usr)
# puts the module in Debian's Python path and the library, headers and pkg-config file
# beside it; a C program builds against them through pkg-config; and the python3-tolvan
# package (`make package`'s second .deb), unpacked with dpkg -x, imports and lists an image.
#
#   python_module_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 0; }
[ -d "$build/python/tolvan_module" ] || skip "no Python module in this build (python3-pybind11)"
image="$source_dir/tests/data/layouts/normal-rich.bin"
list='import sys, tolvan; m = tolvan.Image.open(sys.argv[1]).members; print(len(m), m[1].name)'

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
root="$scratch/stage/usr"
[ -f "$root/lib/python3/dist-packages/tolvan.pyi" ] || fail "no stubs in dist-packages"
out=$(PYTHONPATH="$root/lib/python3/dist-packages" /usr/bin/python3 -c "$list" "$image")
[ "$out" = "9 oldlogo.bmp" ] || fail "staged module lists: $out"
pc=$(find "$root" -name tolvan.pc | head -n 1)
[ -n "$pc" ] || fail "no pkg-config file"
ls "$(dirname "$(dirname "$pc")")"/libtolvan.so.1 >/dev/null || fail "no libtolvan.so.1"
printf '#include <tolvan/tolvan.h>\n#include <tolvan/tolvan.hpp>\nint main() { return tolvan_version()[0] == 0; }\n' \
  >"$scratch/use.cpp"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs tolvan) || fail "pkg-config"
# shellcheck disable=SC2086
c++ -std=c++20 "$scratch/use.cpp" $flags -o "$scratch/use" || fail "a program does not build with pkg-config"
LD_LIBRARY_PATH="$(dirname "$(dirname "$pc")")" "$scratch/use" || fail "the program does not run"

command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb not found"
mkdir -p "$scratch/out"
deb=$(sh "$source_dir/scripts/package_python.sh" "$build" | tail -n 1)
[ "$(basename "$deb")" = "python3-tolvan_$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")_$(dpkg --print-architecture).deb" ] ||
  fail "package named $(basename "$deb")"
dpkg -x "$deb" "$scratch/deb"
# lintian: no error and no warning.
if command -v lintian >/dev/null 2>&1; then
  lintian --pedantic "$deb" >"$scratch/lintian.txt" 2>&1 || true
  ! grep -E '^[EW]: ' "$scratch/lintian.txt" || fail "lintian on $(basename "$deb")"
fi
rm -f "$deb"
out=$(PYTHONPATH="$scratch/deb/usr/lib/python3/dist-packages" /usr/bin/python3 -c "$list" "$image")
[ "$out" = "9 oldlogo.bmp" ] || fail "packaged module lists: $out"
echo "python3-tolvan: ok"
