#!/bin/sh
# Builds python3-tolvan_VERSION_ARCH.deb in the build folder: the Python module and its
# stubs (the install component "python") under /usr, with dpkg-deb. The module carries the
# library inside it, so it needs only Python 3 and the C++ runtime.
#
#   scripts/package_python.sh BUILD_DIR
set -eu
build=$1
module=$(ls "$build"/python/tolvan_module/tolvan*.so 2>/dev/null | head -n 1 || true)
if [ -z "$module" ]; then
  echo "package_python.sh: no Python module built in $build (python3-pybind11, python3-dev)" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
stage="$build/python3-tolvan-stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --component python --prefix /usr >/dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage"/usr/lib/python3/dist-packages/tolvan*.so
mkdir -p "$stage/usr/share/doc/python3-tolvan" "$stage/DEBIAN"
cp "$(dirname "$0")/../LICENSE" "$stage/usr/share/doc/python3-tolvan/copyright"
# The changelog, compressed as Debian keeps it (gzip -9n: the same bytes whenever it is made).
gzip -9nc "$(dirname "$0")/../doc/changelog" >"$stage/usr/share/doc/python3-tolvan/changelog.gz"
# The shared libraries the module needs, as dpkg-shlibdeps names their packages.
deps=$(cd "$stage" && mkdir -p debian && : >debian/control &&
       dpkg-shlibdeps -O "usr/lib/python3/dist-packages/$(basename "$module")" 2>/dev/null |
       sed -n 's/^shlibs:Depends=//p')
rm -rf "$stage/debian"
pyver=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
size=$(du -sk "$stage/usr" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: python3-tolvan
Version: $version
Architecture: $arch
Maintainer: The TOLVAN authors <tolvan@example.org>
Section: python
Priority: optional
Installed-Size: $size
Depends: python3 (>= $pyver), python3 (<< $(echo "$pyver" | awk -F. '{print $1 "." $2 + 1}'))${deps:+, $deps}
Description: BIOS flash image components in memory (Python module)
 The tolvan module works on one system BIOS flash image in memory: its
 components and facts, the check before flashing, extract, add, release,
 unpack and repack, with the bytes the tolvan command line gives.
CONTROL
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k 2) >"$stage/DEBIAN/md5sums"
out="$build/python3-tolvan_${version}_${arch}.deb"
dpkg-deb --root-owner-group --build "$stage" "$out" >/dev/null
rm -rf "$stage"
echo "$out"
