#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, starts a throwaway PostgreSQL
# server and an X server for the end-to-end tests, and runs every test with CTest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-test"
"$here/scripts/install-deps.sh" --test

werror=OFF
if [[ "${CI:-}" == "true" ]]; then
  werror=ON
fi
# A compiler cache, when the machine has one, makes rebuilds of unchanged files free.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANA_BUILD_TESTS=ON \
      -DMORVANA_WERROR=$werror "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"

# A PostgreSQL cluster of our own, loopback only, removed at the end.
work=$(mktemp -d /tmp/morvana-test-XXXXXX)
chmod 755 "$work"
cleanup() {
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  if [[ -f "$work/pg/postmaster.pid" ]]; then
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/pg" "$work/pgsock"
chown postgres:postgres "$work/pg" "$work/pgsock"
runuser -u postgres -- "$pgbin/initdb" -D "$work/pg" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $pgport -k $work/pgsock -c fsync=off" start >/dev/null
export MORVANA_TEST_PG_URL="postgresql://postgres@127.0.0.1:$pgport/"

# An X server for the tests that drive the real program.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
export MORVANA_TEST_DISPLAY="$display"

cd "$build"
ctest --output-on-failure -j2 --timeout 900 "$@"
