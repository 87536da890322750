#!/bin/sh
# The dependency script: with everything there it says nothing and installs nothing; with
# something missing and no apt-get at hand it stops at once with the one apt-get line;
# an unknown group is a usage error. No case here can install anything: apt-get is never
# on the PATH the script sees.
#   deps_script_test.sh SCRIPT
set -eu
script=$1
# shellcheck source=tests/packaging/scratch.sh
. "$(dirname "$0")/scratch.sh"

# A PATH with the shell and `id`, and stub commands for the build group's programs.
bin="$scratch/bin"
mkdir "$bin"
for tool in sh id; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
run() { PATH=$bin "$bin/sh" "$script" "$@" >"$scratch/out" 2>&1; }

# Nothing of the build group's commands: each is named, in the list's order, in one line.
status=0
run build || status=$?
[ "$status" = 1 ] || fail "missing packages: exit status $status"
grep -q '^  apt-get install cmake g++ make' "$scratch/out" || fail "no apt-get line: $(cat "$scratch/out")"
[ "$(grep -c 'apt-get install' "$scratch/out")" = 1 ] || fail "more than one apt-get line"

# A package named by two groups is named once.
run build package || true
[ "$(grep -o 'dpkg-dev' "$scratch/out" | wc -l)" -eq 1 ] || fail "dpkg-dev named twice"

# With the commands there (and the headers, where this machine has them) all is quiet.
for tool in cmake g++ make; do printf '#!/bin/sh\n' >"$bin/$tool" && chmod +x "$bin/$tool"; done
if [ -e /usr/include/gtest/gtest.h ] && [ -e /usr/include/nlohmann/json.hpp ]; then
  run build || fail "all present: $(cat "$scratch/out")"
  [ ! -s "$scratch/out" ] || fail "all present, yet it printed: $(cat "$scratch/out")"
else
  echo "SKIPPED (one case): the GoogleTest or JSON headers are not installed here"
fi

status=0
run nonsense || status=$?
[ "$status" = 2 ] || fail "unknown group: exit status $status"
TOLVAN_SKIP_DEPS=1 PATH=$bin "$bin/sh" "$script" build test || fail "TOLVAN_SKIP_DEPS=1"
echo "dependency script: ok"
