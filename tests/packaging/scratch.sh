# shellcheck shell=sh
# Shared by the packaging tests (sourced): a scratch folder removed at exit, and the build
# folder's install lists kept as they were: `cmake --install`, cpack and `make install`
# rewrite install_manifest.txt and installed_files.txt (and the folder lists beside them),
# and a real install's
# `make uninstall` may still need them.
#   keep_install_lists BUILD_DIR
scratch=$(mktemp -d)
kept_lists=

restore() {
  for list in $kept_lists; do
    if [ -e "$scratch/kept-$list" ]; then
      cp "$scratch/kept-$list" "$build_dir_of_lists/$list"
    else
      rm -f "$build_dir_of_lists/$list"
    fi
  done
  rm -rf "$scratch"
}
trap restore EXIT
trap 'exit 1' INT TERM HUP

keep_install_lists() {
  build_dir_of_lists=$1
  kept_lists="install_manifest.txt installed_files.txt install_folders.txt installed_folders.txt"
  for list in $kept_lists; do
    if [ -e "$1/$list" ]; then cp "$1/$list" "$scratch/kept-$list"; fi
  done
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
