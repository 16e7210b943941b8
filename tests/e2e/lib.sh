# Helpers for the end-to-end tests: a private X server (unless the test script gave one),
# private XDG folders and working folder, and waiting for windows by title.

e2e_setup() {
  E2E_TMP=$(mktemp -d /tmp/morvana-e2e-XXXXXX)
  mkdir -p "$E2E_TMP/work" "$E2E_TMP/config" "$E2E_TMP/data" "$E2E_TMP/runtime"
  chmod 700 "$E2E_TMP/runtime"
  export XDG_CONFIG_HOME="$E2E_TMP/config" XDG_DATA_HOME="$E2E_TMP/data" XDG_RUNTIME_DIR="$E2E_TMP/runtime"
  export HOME="$E2E_TMP"
  unset QT_QPA_PLATFORM
  if [[ -n "${MORVANA_TEST_DISPLAY:-}" ]]; then
    export DISPLAY="$MORVANA_TEST_DISPLAY"
  else
    export DISPLAY=":$((200 + RANDOM % 200))"
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    E2E_XVFB=$!
    sleep 1
  fi
  trap e2e_teardown EXIT
}

e2e_teardown() {
  [[ -n "${E2E_APP:-}" ]] && kill "$E2E_APP" 2>/dev/null
  [[ -n "${E2E_XVFB:-}" ]] && kill "$E2E_XVFB" 2>/dev/null
  rm -rf "$E2E_TMP"
}

# e2e_start PROGRAM: starts the program from the private working folder.
e2e_start() {
  (cd "$E2E_TMP/work" && exec "$1" >"$E2E_TMP/program.log" 2>&1) &
  E2E_APP=$!
}

# e2e_wait_window TITLE: waits (at most 30 s) until a visible window with that title exists
# and prints its id.
e2e_wait_window() {
  local id
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "no window titled '$1' appeared" >&2
  return 1
}

# e2e_wait_count TITLE N: waits (at most 30 s) until exactly N visible windows carry that title
# (a message box titled like the window it belongs to).
e2e_wait_count() {
  for _ in $(seq 1 300); do
    (($(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l) == $2)) && return 0
    sleep 0.1
  done
  echo "not $2 windows titled '$1'" >&2
  return 1
}

e2e_fail() {
  echo "FAIL: $*" >&2
  [[ -f "$E2E_TMP/program.log" ]] && cat "$E2E_TMP/program.log" >&2
  echo "0 passed, 1 failed"
  exit 1
}
