# shellcheck shell=sh
# Shared by the install and package tests (sourced): a scratch folder removed at exit, and
# the build folder's install_manifest.txt kept as it was, since `cmake --install` and
# cpack both rewrite it and a real install's `make uninstall` may still need it.
#   keep_manifest BUILD_DIR
scratch=$(mktemp -d)
manifest=
saved_manifest="$scratch/install_manifest.saved"

restore() {
  if [ -n "$manifest" ]; then
    if [ -e "$saved_manifest" ]; then
      cp "$saved_manifest" "$manifest"
    else
      rm -f "$manifest"
    fi
  fi
  rm -rf "$scratch"
}
trap restore EXIT
trap 'exit 1' INT TERM HUP

keep_manifest() {
  manifest="$1/install_manifest.txt"
  [ -e "$manifest" ] && cp "$manifest" "$saved_manifest"
  return 0
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Says loudly that a test could not run, and ends it with success.
skip() {
  echo "=================================================="
  echo "SKIPPED: $*"
  echo "=================================================="
  exit 0
}
