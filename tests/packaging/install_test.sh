#!/bin/sh
# cmake --install into a scratch DESTDIR gives the layout a Linux tool has, the manifest
# lists exactly those files, and the uninstall script removes them all again, with the
# folders the install made and no folder that was there before.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source_dir=$2
# shellcheck source=tests/packaging/scratch.sh
. "$(dirname "$0")/scratch.sh"
keep_install_lists "$build"

root="$scratch/root"
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

schemas=$(cd "$source_dir/doc/schemas" && ls ./*.schema.json | sed 's|^\./|/usr/share/doc/tolvan/schemas/|')
[ -n "$schemas" ] || fail "no schema in doc/schemas"
expected=$(printf '%s\n' /usr/bin/tolvan /usr/share/bash-completion/completions/tolvan \
  /usr/share/doc/tolvan/LICENSE /usr/share/doc/tolvan/README.md /usr/share/doc/tolvan/changelog \
  $schemas /usr/share/man/man1/tolvan.1)
# libtolvan (its file, headers, pkg-config file) and the Python module with its stubs, where
# this build made them; the manifest lists the library's two links too.
links=""
if [ -f "$build/tolvan.pc" ]; then
  real=$(cd "$build" && ls libtolvan.so.*.*)
  expected="$expected
/usr/include/tolvan/tolvan.h
/usr/include/tolvan/tolvan.hpp
/usr/lib/$real
/usr/lib/pkgconfig/tolvan.pc"
  links="/usr/lib/libtolvan.so
/usr/lib/libtolvan.so.1"
fi
for module in "$build"/python/tolvan_module/tolvan*.so; do
  [ -f "$module" ] || continue
  expected="$expected
/usr/lib/python3/dist-packages/$(basename "$module")
/usr/lib/python3/dist-packages/tolvan.pyi"
done
expected=$(echo "$expected" | sort)
found=$(cd "$root" && find . -type f | sed 's|^\.||' | sort)
[ "$found" = "$expected" ] || fail "installed files:
$found
expected:
$expected"
listed=$(sort "$build/install_manifest.txt")
[ "$listed" = "$(printf '%s\n%s\n' "$expected" "$links" | sed '/^$/d' | sort)" ] || fail "install manifest lists:
$listed"

[ -x "$root/usr/bin/tolvan" ] || fail "the installed program is not executable"
cmp -s "$root/usr/share/man/man1/tolvan.1" "$source_dir/doc/tolvan.1" || fail "man page differs"
cmp -s "$root/usr/share/bash-completion/completions/tolvan" "$source_dir/completion/tolvan.bash" ||
  fail "completion differs"
cmp -s "$root/usr/share/doc/tolvan/LICENSE" "$source_dir/LICENSE" || fail "LICENSE differs"
# The installed program runs from its new place: without arguments it prints the usage.
(cd "$scratch" && "$root/usr/bin/tolvan" >usage.txt) || fail "installed tolvan exit status"
grep -q '^Syntax:' "$scratch/usage.txt" || fail "installed tolvan printed no usage text"

# A file of someone else's beside ours stays where it is, and so does its folder; the
# folders the install made and left empty go.
touch "$root/usr/bin/other-tool"
DESTDIR=$root cmake -DMANIFEST="$build/install_manifest.txt" -DFOLDERS="$build/install_folders.txt" \
  -P "$source_dir/cmake/uninstall.cmake" >"$scratch/uninstall.log" ||
  { cat "$scratch/uninstall.log"; fail "uninstall"; }
left=$(cd "$root" && find . | sed 's|^\.||' | sort)
[ "$left" = "$(printf '%s\n' '' /usr /usr/bin /usr/bin/other-tool)" ] ||
  fail "after uninstall, left: $left"

# The same through the Makefile, which keeps its own list of the full paths, so that
# `make uninstall` needs no DESTDIR and survives a later cpack. Only in the build folder
# the Makefile uses (BUILD/release); the program is built already, so make only checks.
if [ "$(basename "$build")" = release ]; then
  root="$scratch/make-root"
  mkdir -p "$root/opt"  # there before the install: it stays
  make -C "$source_dir" install BUILD="$(dirname "$build")" PREFIX=/opt/tolvan DESTDIR="$root" \
    JOBS=2 TOLVAN_SKIP_DEPS=1 >"$scratch/make.log" 2>&1 || { cat "$scratch/make.log"; fail "make install"; }
  found=$(cd "$root" && find . -type f | sed 's|^\./opt/tolvan||' | sort)
  [ "$found" = "$(echo "$expected" | sed 's|^/usr||')" ] || fail "make install put: $found"
  make -C "$source_dir" uninstall BUILD="$(dirname "$build")" >"$scratch/make.log" 2>&1 ||
    { cat "$scratch/make.log"; fail "make uninstall"; }
  left=$(cd "$root" && find . | sed 's|^\.||' | sort)
  [ "$left" = "$(printf '%s\n' '' /opt)" ] || fail "after make uninstall, left: $left"
fi
echo "install layout and uninstall: ok"
