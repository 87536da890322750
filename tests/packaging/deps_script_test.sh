#!/bin/sh
# The dependency script: with everything there it says nothing and installs nothing; with
# something missing and no apt-get at hand it stops at once with the one apt-get line; as
# root with apt-get it updates once and installs what is missing; an unknown group is a
# usage error. No case here can install anything: the only apt-get the script ever sees is
# a stub that writes down how it was called.
#   deps_script_test.sh SCRIPT
set -eu
script=$1
# shellcheck source=tests/packaging/scratch.sh
. "$(dirname "$0")/scratch.sh"

# A PATH with the shell and `id`, and stub commands for the build group's programs.
bin="$scratch/bin"
mkdir "$bin"
# Copies, never links: a stub written later over a link would overwrite the real program.
for tool in sh id; do cp "$(command -v "$tool")" "$bin/$tool"; done
run() { PATH=$bin "$bin/sh" "$script" "$@" >"$scratch/out" 2>&1; }
# stub NAME BODY: a command of the scratch PATH that runs the shell text BODY.
stub() {
  rm -f "$bin/$1"
  printf '#!/bin/sh\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}

# Nothing of the build group's commands: each is named, in the list's order, in one line.
status=0
run build || status=$?
[ "$status" = 1 ] || fail "missing packages: exit status $status"
grep -q '^  apt-get install cmake g++ make' "$scratch/out" || fail "no apt-get line: $(cat "$scratch/out")"
[ "$(grep -c 'apt-get install' "$scratch/out")" = 1 ] || fail "more than one apt-get line"

# A package named by two groups is named once.
run build package || true
[ "$(grep -o 'dpkg-dev' "$scratch/out" | wc -l)" -eq 1 ] || fail "dpkg-dev named twice"

status=0
run nonsense || status=$?
[ "$status" = 2 ] || fail "unknown group: exit status $status"
TOLVAN_SKIP_DEPS=1 PATH=$bin "$bin/sh" "$script" build test || fail "TOLVAN_SKIP_DEPS=1"

# The cases below need the build group's headers on this machine (probed by path).
if [ ! -e /usr/include/gtest/gtest.h ] || [ ! -e /usr/include/nlohmann/json.hpp ]; then
  skip "the GoogleTest or JSON headers are not installed here; the install cases were not run"
fi

# With the commands there all is quiet.
for tool in cmake g++ make; do stub "$tool" ":"; done
run build || fail "all present: $(cat "$scratch/out")"
[ ! -s "$scratch/out" ] || fail "all present, yet it printed: $(cat "$scratch/out")"

# As root with apt-get: one update, then one install of what is missing.
stub id "echo 0"
stub apt-get "echo \"\$*\" >>'$scratch/apt.log'"
rm "$bin/cmake"
run build || fail "install as root: $(cat "$scratch/out")"
[ "$(cat "$scratch/apt.log")" = "update -qq
install -y -qq cmake" ] || fail "apt-get was called as: $(cat "$scratch/apt.log")"
# A failed install is a failure, never taken for success.
stub apt-get "exit 100"
status=0
run build || status=$?
[ "$status" = 1 ] || fail "failed install: exit status $status"
grep -q 'could not install: cmake' "$scratch/out" || fail "failed install: $(cat "$scratch/out")"
echo "dependency script: ok"
