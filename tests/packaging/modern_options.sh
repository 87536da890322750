# shellcheck shell=sh
# The options of the modern interface (sourced by the man page and completion tests).
modern_options="--help -h --version --list --check --json --unpack --repack --output --dry-run --report"
