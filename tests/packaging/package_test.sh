#!/bin/sh
# cpack builds the Debian packages: tolvan (the program) and, where the library is built,
# libtolvan1 and libtolvan-dev. The program's control fields are the project's, its
# dependencies are computed from the binary, its files are where Debian keeps them (man page
# and changelog compressed, a copyright file), lintian finds no error and no warning in any
# package beyond the kept ones named below, and the binary it installs (unpacked into a
# scratch root with dpkg -x) runs and reports the project's version.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source_dir=$2
version=$3
# shellcheck source=tests/packaging/scratch.sh
. "$(dirname "$0")/scratch.sh"

for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool not found (packages dpkg-dev, file); the Debian package was not built"
done
keep_install_lists "$build"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/tolvan_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out"; fail "no package named $(basename "$deb")"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvan ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
field Maintainer | grep -q 'TOLVAN authors' || fail "Maintainer: $(field Maintainer)"
field Description | grep -q 'BIOS' || fail "Description: $(field Description)"
# Debian keeps a description within 80 columns.
long=$(field Description | awk 'length($0) > 80')
[ -z "$long" ] || fail "Description lines longer than 80 columns: $long"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"
# Computed from the binary, so the C and C++ run-time libraries are named.
depends=$(field Depends)
for library in libc6 libstdc++6; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

dpkg-deb --contents "$deb" >"$scratch/contents.txt"
for path in ./usr/bin/tolvan ./usr/share/man/man1/tolvan.1.gz \
  ./usr/share/bash-completion/completions/tolvan ./usr/share/doc/tolvan/copyright \
  ./usr/share/doc/tolvan/changelog.gz ./usr/share/doc/tolvan/README.md \
  ./usr/share/doc/tolvan/schemas/tolvan-list-1.schema.json; do
  grep -q " $path\$" "$scratch/contents.txt" || fail "package lacks $path"
done

# The changelog's newest entry is this version.
dpkg -x "$deb" "$scratch/root"
gzip -dc "$scratch/root/usr/share/doc/tolvan/changelog.gz" | head -n 1 |
  grep -q "^tolvan ($version) " || fail "the changelog's first entry is not version $version"

# The library's packages: the run-time one named after the soname, with its shlibs file
# and the ldconfig trigger; the development one with the headers, link and pkg-config file.
if [ -f "$build/tolvan.pc" ]; then
  lib="$scratch/out/libtolvan1_${version}_${arch}.deb"
  dev="$scratch/out/libtolvan-dev_${version}_${arch}.deb"
  [ -f "$lib" ] && [ -f "$dev" ] || { ls "$scratch/out"; fail "no libtolvan1 and libtolvan-dev packages"; }
  dpkg-deb --ctrl-tarfile "$lib" | tar -tf - | grep -q 'triggers' || fail "libtolvan1 has no triggers file"
  dpkg-deb --ctrl-tarfile "$lib" | tar -tf - | grep -q 'shlibs' || fail "libtolvan1 has no shlibs file"
  dpkg-deb --contents "$dev" | grep -q ' ./usr/include/tolvan/tolvan.h$' || fail "libtolvan-dev lacks the header"
  dpkg-deb -f "$dev" Depends | grep -q "libtolvan1 (= $version)" || fail "libtolvan-dev Depends: $(dpkg-deb -f "$dev" Depends)"
  ! dpkg-deb --contents "$deb" | grep -q 'libtolvan' || fail "the tolvan package holds the library"
fi

# lintian: no error in any package, and no warning but those kept on purpose (README,
# Install): CPack's maintainer scripts call ldconfig beside the trigger, and the library's
# pkg-config file lies in /usr/lib/pkgconfig, not in the multiarch folder.
KEPT_WARNINGS="maintscript-calls-ldconfig pkg-config-unavailable-for-cross-compilation"
if command -v lintian >/dev/null 2>&1; then
  for package in "$scratch"/out/*.deb; do
    lintian --pedantic "$package" >"$scratch/lintian.txt" 2>&1 || true
    unexpected=$(grep -E '^[EW]: ' "$scratch/lintian.txt" | while read -r line; do
      tag=$(echo "$line" | awk '{ print $3 }')
      case " $KEPT_WARNINGS " in *" $tag "*) [ "${line%%:*}" = W ] || echo "$line" ;; *) echo "$line" ;; esac
    done)
    [ -z "$unexpected" ] || fail "lintian on $(basename "$package"):
$unexpected"
  done
else
  echo "NOTE: lintian not found (package lintian); the packages were not linted"
fi

gzip -dc "$scratch/root/usr/share/man/man1/tolvan.1.gz" | cmp -s - "$source_dir/doc/tolvan.1" ||
  fail "the packaged man page is not doc/tolvan.1"
"$scratch/root/usr/bin/tolvan" --version >"$scratch/version.txt" 2>&1 ||
  { cat "$scratch/version.txt"; fail "installed tolvan --version exit status"; }
grep -q "$version" "$scratch/version.txt" ||
  fail "installed tolvan --version printed: $(cat "$scratch/version.txt")"
echo "Debian package $(basename "$deb"): ok"
