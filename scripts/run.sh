#!/usr/bin/env bash
# Installs what is missing, builds the program and opens it on the embedded SQLite database
# ($XDG_DATA_HOME/Morvana/Morvana.db, created at the first login).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANA_BUILD_TESTS=OFF
cmake --build "$here/build" --target Morvana -j"$(nproc)"
# The password file lives in the folder the program is started from: the program's own folder.
cd "$here/build/bin"
exec ./Morvana
