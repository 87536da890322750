#!/bin/sh
# The Windows build's checks, called by the Makefile:
#
#   scripts/windows.sh dlls EXE          EXE needs no DLL beyond the ones Windows has
#   scripts/windows.sh test BUILD JOBS   the CLI suite of BUILD/release, run against
#                                        BUILD/windows/tolvan.exe under wine
#   scripts/windows.sh zip BUILD         BUILD/tolvan-VERSION-windows-x86_64.zip (tolvan.exe,
#                                        README, licence), then a listing of the demo image by
#                                        the zip's tolvan.exe under wine, compared with Linux's
#
# wine keeps its state in BUILD/wine (created on first use, which takes a while), so no
# run touches the user's own wine folder.
set -eu

# DLLs every Windows system has; anything else would have to ship beside tolvan.exe.
system_dlls="kernel32.dll msvcrt.dll shell32.dll user32.dll advapi32.dll ntdll.dll"

check_dlls() {
  exe=$1
  bad=""
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    case " $system_dlls " in
      *" $lower "*) ;;
      *) case $lower in api-ms-win-*) ;; *) bad="$bad $dll" ;; esac ;;
    esac
  done
  if [ -n "$bad" ]; then
    echo "$exe needs DLLs that Windows does not have:$bad" >&2
    exit 1
  fi
  echo "$exe: system DLLs only"
}

# Sets up wine for BUILD and keeps its server running until the script ends.
start_wine() {
  WINEPREFIX=$(cd "$1" && pwd)/wine
  WINEDEBUG=-all
  export WINEPREFIX WINEDEBUG
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the wine folder $WINEPREFIX (once)"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # A persistent server spares every case the server's start; one already running will do.
  wineserver -p 2>/dev/null || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

case ${1:-} in
  dlls)
    check_dlls "$2"
    ;;
  test)
    build=$(cd "$2" && pwd)
    jobs=$3
    start_wine "$build"
    TOLVAN_TEST_EXE="$build/windows/tolvan.exe"
    TOLVAN_TEST_RUNNER="wine $build/windows/run_as.exe"
    export TOLVAN_TEST_EXE TOLVAN_TEST_RUNNER
    # The tests name files in UTF-8; wine reads Linux file names in the locale's encoding.
    LC_ALL=C.UTF-8
    export LC_ALL
    cd "$build/release"
    ctest -L cli --output-on-failure -j "$jobs"
    ;;
  zip)
    build=$(cd "$2" && pwd)
    source=$(pwd)
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/windows/CMakeCache.txt")
    zip="$build/tolvan-$version-windows-x86_64.zip"
    staging="$build/windows/zip"
    rm -rf "$staging" "$build"/tolvan-*-windows-x86_64.zip
    mkdir -p "$staging/tolvan"
    cp "$build/windows/tolvan.exe" "$source/README.md" "$source/LICENSE" "$staging/tolvan/"
    (cd "$staging" && cmake -E tar cf "$zip" --format=zip tolvan)
    echo "$zip"

    # The zip's own tolvan.exe lists the demo image as the Linux build does.
    if ! command -v wine >/dev/null 2>&1; then
      echo "wine not found: the zip's tolvan.exe was not tried" >&2
      exit 1
    fi
    check="$build/windows/zip-check"
    rm -rf "$check"
    mkdir -p "$check"
    (cd "$check" && cmake -E tar xf "$zip")
    "$build/release/examples/tolvan_sample" "$check" >/dev/null
    start_wine "$build"
    (cd "$check" && "$build/release/tolvan" sample.bin /D >linux.txt)
    (cd "$check" && wine tolvan/tolvan.exe sample.bin /D >windows.txt)
    if ! cmp -s "$check/linux.txt" "$check/windows.txt"; then
      echo "the zip's tolvan.exe lists the demo image differently:" >&2
      diff "$check/linux.txt" "$check/windows.txt" >&2 || true
      exit 1
    fi
    echo "the zip's tolvan.exe lists the demo image as the Linux build does"
    ;;
  *)
    echo "usage: $0 dlls EXE | test BUILD JOBS | zip BUILD" >&2
    exit 2
    ;;
esac
