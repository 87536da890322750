#!/bin/sh
# Installs the Debian packages that a make target needs, or says which ones are missing.
#
#   scripts/install-deps.sh GROUP...     GROUP: build test package bench fuzz windows
#
# Each group is one list of "package:probe" entries. The probe is a command looked up on
# PATH or, when it starts with '/', a file the package installs (a glob may stand in for a
# version in the path). A package whose probe is found counts as installed, so the check
# costs no package-manager call and nothing is installed when everything is there.
# When something is missing: as root with apt-get, `apt-get update` once and install it;
# otherwise print the one `apt-get install` line that is needed and exit 1.
# TOLVAN_SKIP_DEPS=1 skips the check (tests whose peer tool is missing then skip loudly).
#
# To add a need, add "package:probe" to its group's list; a new group also needs its line
# in the case below.
set -eu

DEPS_build="cmake:cmake g++:g++ make:make
  libgtest-dev:/usr/include/gtest/gtest.h
  nlohmann-json3-dev:/usr/include/nlohmann/json.hpp
  libstb-dev:/usr/include/stb/stb_image.h
  python3-dev:/usr/include/python3*/Python.h python3-pybind11:/usr/include/pybind11/pybind11.h"
DEPS_test="lhasa:lhasa clang:clang++
  libclang-rt-dev:/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a
  groff-base:groff chromium:chromium dpkg-dev:dpkg-shlibdeps file:file
  libxml2-dev:/usr/include/libxml2/libxml/parser.h zlib1g-dev:/usr/include/zlib.h
  clang-format:clang-format python3-pytest:/usr/lib/python3/dist-packages/pytest
  seabios:/usr/share/seabios/vgabios-stdvga.bin ipxe-qemu:/usr/lib/ipxe/qemu/pxe-e1000.rom
  qemu-system-data:/usr/share/qemu/linuxboot.bin
  python3-jsonschema:/usr/lib/python3/dist-packages/jsonschema/__init__.py lintian:lintian"
DEPS_package="dpkg-dev:dpkg-shlibdeps file:file"
# The benchmark anchors; a missing one is skipped with a note when the bench runs.
# binutils (objcopy) cuts the code sections of the real inputs (bench/make_corpus.sh); the
# jlha anchor needs the library's jar (jlha-utils) and a JDK to compile its driver;
# command_bench.sh times whole commands with hyperfine and their peak memory with time.
DEPS_bench="libbenchmark-dev:/usr/include/benchmark/benchmark.h
  zlib1g-dev:/usr/include/zlib.h libdeflate-dev:/usr/include/libdeflate.h
  liblhasa-dev:/usr/include/liblhasa-*/lha_decoder.h binutils:objcopy
  jlha-utils:/usr/share/java/jlha.jar default-jdk-headless:javac
  imagemagick:/usr/bin/convert-im6.q16 hyperfine:hyperfine time:/usr/bin/time"
DEPS_fuzz="clang:clang++
  libclang-rt-dev:/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a"
DEPS_windows="mingw-w64:x86_64-w64-mingw32-g++-posix wine64:/usr/lib/wine/wine64 wine:wine"

if [ $# -eq 0 ]; then
  echo "usage: $0 GROUP...  (build test package bench fuzz windows)" >&2
  exit 2
fi
if [ "${TOLVAN_SKIP_DEPS:-}" = 1 ]; then
  exit 0
fi

# True when the probe of an entry is found.
probe_found() {
  case $1 in
    /*)
      # Unquoted on purpose: a glob in the probe expands to the files it matches.
      # shellcheck disable=SC2086
      set -- $1
      [ -e "$1" ]
      ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

missing=""
for group in "$@"; do
  case $group in
    build) entries=$DEPS_build ;;
    test) entries=$DEPS_test ;;
    package) entries=$DEPS_package ;;
    bench) entries=$DEPS_bench ;;
    fuzz) entries=$DEPS_fuzz ;;
    windows) entries=$DEPS_windows ;;
    *)
      echo "$0: unknown group '$group' (build test package bench fuzz windows)" >&2
      exit 2
      ;;
  esac
  for entry in $entries; do
    package=${entry%%:*}
    probe=${entry#*:}
    probe_found "$probe" && continue
    case " $missing " in
      *" $package "*) ;;
      *) missing="${missing:+$missing }$package" ;;
    esac
  done
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing the missing packages: $missing"
  export DEBIAN_FRONTEND=noninteractive
  # $missing stays unquoted: one argument per package.
  # shellcheck disable=SC2086
  if apt-get update -qq && apt-get install -y -qq $missing; then
    exit 0
  fi
  echo "$0: could not install: $missing" >&2
  exit 1
fi

echo "Missing packages. Install them (as root) with:" >&2
echo "  apt-get install $missing" >&2
exit 1
