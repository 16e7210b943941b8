#!/usr/bin/env bash
# Formats the C++ sources (src/, tests/, bench/, fuzz/) with .clang-format. With --check it
# changes nothing and fails when a file is not formatted.
# Usage: scripts/format.sh [--check] [FILES...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
check=0
if [[ "${1:-}" == "--check" ]]; then
  check=1
  shift
fi
format=$(command -v clang-format || true)
if [[ -z "$format" ]]; then
  "$here/scripts/install-deps.sh" --format
  format=$(command -v clang-format)
fi
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
                                    'bench/*.cpp' 'bench/*.h' 'bench/*.c' 'fuzz/*.cpp')
fi
if [[ $check -eq 1 ]]; then
  "$format" --dry-run -Werror "${files[@]}"
else
  "$format" -i "${files[@]}"
fi
