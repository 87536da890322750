#!/bin/sh
# The manual page renders without a single groff warning, and names every option the
# command line knows: the DOS options of the component type table and the modern options
# of the modern command table, as the program PRINT_OPTIONS prints them; its footer names
# the project's version.
#   man_page_test.sh MAN_PAGE PRINT_OPTIONS VERSION
set -eu
page=$1
print_options=$2
version=$3
# shellcheck source=tests/packaging/scratch.sh
. "$(dirname "$0")/scratch.sh"

command -v groff >/dev/null 2>&1 || skip "groff not found (package groff-base); the man page was not checked"

groff -man -ww -z "$page" 2>"$scratch/warnings" || fail "groff exit status"
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "groff warnings"; }

# Rendered on one very long line per paragraph, so no option is hyphenated or broken.
groff -man -Tutf8 -P-cbou -rLL=5000n "$page" 2>/dev/null >"$scratch/page.txt"
options=$("$print_options") || fail "$print_options"
missing=
for option in $options; do
  # Whole words: "/epa" must appear on its own, not only inside "/epa1". DOS options are
  # matched without regard to case, as the command line reads them.
  case $option in
    /*) grep -qiwF -e "$option" "$scratch/page.txt" || missing="$missing $option" ;;
    *) grep -qwF -e "$option" "$scratch/page.txt" || missing="$missing $option" ;;
  esac
done
[ -z "$missing" ] || fail "the man page does not name:$missing"

grep -q "^\.TH TOLVAN 1 [0-9-]* \"tolvan $version\" " "$page" ||
  fail "the footer does not name version $version: $(grep '^\.TH' "$page")"
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES BUGS AUTHOR; do
  grep -q "^$section\$" "$scratch/page.txt" || fail "no $section section"
done
for variable in _last NO_COLOR TOLVAN_LOCK_WAIT; do
  grep -qw "$variable" "$scratch/page.txt" || fail "the environment variable $variable is missing"
done
echo "man page: ok"
