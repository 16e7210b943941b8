#!/usr/bin/env bash
# Installs Morvana for the current user, without root: the program folder ~/.local/lib/morvana
# (the user's own, so the program's self-update can replace it), the launcher ~/.local/bin/morvana,
# the applications-menu entry, the icon and the AppStream description under ~/.local/share.
# Installs missing Debian packages first (through sudo) and builds in build/.
#
#   scripts/install.sh [--prefix DIR] [--build-dir DIR]
#
#   --prefix DIR     install under DIR instead of ~/.local
#   --build-dir DIR  install what DIR has already built (nothing is installed or built first)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix="$HOME/.local"
build=""
while (($#)); do
  case "$1" in
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    *) echo "usage: $0 [--prefix DIR] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
if [[ -n "$build" ]]; then
  # Installing reads the files and paths the build folder was configured with: a copied or moved
  # folder would read from (and write into) the original one and stop half-way.
  [[ -f "$build/CMakeCache.txt" ]] || { echo "$build is not a configured build folder (no CMakeCache.txt)" >&2; exit 1; }
  configured=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
  source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  if [[ -z "$configured" || ! -d "$configured" ]] \
     || [[ "$(cd "$configured" && pwd -P)" != "$(cd "$build" && pwd -P)" ]]; then
    echo "$build was configured as ${configured:-another folder}: use that build folder, or configure this one" \
         "(cmake -S SOURCE -B $build) before installing from it" >&2
    exit 1
  fi
  [[ -n "$source_dir" && -f "$source_dir/CMakeLists.txt" ]] \
    || { echo "the sources $build was configured from (${source_dir:-unknown}) are gone" >&2; exit 1; }
fi

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

if [[ -e "$prefix/lib/morvana/installed-by-package" ]]; then
  echo "$prefix/lib/morvana belongs to the Debian package morvana; install or remove it with apt." >&2
  exit 1
fi

if [[ -z "$build" ]]; then
  build="$here/build"
  "$here/scripts/install-deps.sh"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANA_BUILD_TESTS=OFF
  cmake --build "$build" --target Morvana -j"$(nproc)"
fi
cmake --install "$build" --prefix "$prefix" --strip

# Menus pick the entry up by themselves; the cache only makes it quicker where the tool exists.
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$prefix/share/applications" || true
fi
echo "Morvana is installed in $prefix/lib/morvana; start it from the applications menu or with $prefix/bin/morvana."
