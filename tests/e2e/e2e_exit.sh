#!/usr/bin/env bash
# The program ends when the user confirms the end: after «بله» and «نه», after the backup window's
# cancel, and after a backup. Each time the real program's process must be gone, with no question
# asked a second time.
set -uo pipefail
program=$1
shots=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$shots"
e2e_setup

main_title="نرم افزار مديريت عکس"

# Starts the program (through "$@" before it, when given) and logs in; the first run sets the
# password first.
start_and_login() {
  (cd "$E2E_TMP/work" && exec "$@" "$program" >>"$E2E_TMP/program.log" 2>&1) &
  E2E_APP=$!
  if [[ ! -s "$E2E_TMP/work/account.psw" ]]; then
    dialog=$(e2e_wait_window "تعيين کلمه عبور") || e2e_fail "the first-password dialog did not appear"
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 30 "studio 1"
    xdotool key Return
    xdotool type --delay 30 "studio 1"
    xdotool key Return
  fi
  login=$(e2e_wait_window "Morvana") || e2e_fail "the login window is not shown"
  sleep 0.3
  xdotool windowfocus --sync "$login"
  xdotool type --delay 30 "studio 1"
  xdotool key Return
  main=$(e2e_wait_window "$main_title") || e2e_fail "the main window did not appear after login"
  sleep 0.5
  xdotool windowfocus --sync "$main"
}

# Clicks the exit button: the toolbar's leftmost button (fixed 41 x 33, inside the window's
# 16-pixel margin, the stretch to its left taken up by nothing).
press_exit() {
  xdotool mousemove --window "$main" 36 32 click 1
}

# Answers the next message box (titled like the login window, a new window each time): Return is
# «بله» (or OK), Escape «نه».
last_box=
answer() {
  local box=
  for _ in $(seq 1 300); do
    box=$(xdotool search --onlyvisible --name '^Morvana$' 2>/dev/null | head -n1)
    [[ -n "$box" && "$box" != "$last_box" ]] && break
    box=
    sleep 0.1
  done
  [[ -n "$box" ]] || e2e_fail "no message box for: $2"
  last_box=$box
  sleep 0.3
  xdotool windowfocus --sync "$box"
  xdotool key "$1"
  echo "answered $box ($2) with $1" >>"$E2E_TMP/program.log"
}

# Waits (at most 20 s) for the program's process to end.
expect_ended() {
  for _ in $(seq 1 200); do
    kill -0 "$E2E_APP" 2>/dev/null || { wait "$E2E_APP" 2>/dev/null; E2E_APP=; return 0; }
    sleep 0.1
  done
  import -window root "$shots/exit-$1.png"
  xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do echo "open: $w $(xdotool getwindowname "$w")"; done >>"$E2E_TMP/program.log"
  e2e_fail "the program still runs after: $1"
}

# 1. «خروج از برنامه», «بله», then «نه» to the backup question.
start_and_login
press_exit
answer Return "the exit question"
answer Escape "the backup question"
expect_ended "yes, then no backup"
echo "ok: yes, then no backup"

# 2. The backup window's «انصراف».
start_and_login
press_exit
answer Return "the exit question"
answer Return "the backup question"
backup=$(e2e_wait_window "بازيابي و پشتيبانگيري اطلاعات") || e2e_fail "the backup window did not appear"
sleep 0.5
xdotool windowfocus --sync "$backup"
xdotool key Return # from the backup choice to the drive list
xdotool key Tab    # to «انصراف»
xdotool key space
expect_ended "the backup window's cancel"
echo "ok: backup window cancelled"

# 3. A backup, then the end. The backup goes to the root of the working folder's drive: a small
# memory file system of its own, where the system allows one.
cp "$E2E_TMP/work/account.psw" "$E2E_TMP/account.psw"
if unshare --mount --propagation private true 2>/dev/null; then
  # shellcheck disable=SC2016
  start_and_login unshare --mount --propagation private sh -c \
    'mount -t tmpfs -o size=256m,mode=0700 tmpfs "$PWD" && cd "$PWD" && cp ../account.psw . && exec "$0" "$@"'
  press_exit
  answer Return "the exit question"
  answer Return "the backup question"
  backup=$(e2e_wait_window "بازيابي و پشتيبانگيري اطلاعات") || e2e_fail "the backup window did not appear"
  sleep 0.5
  xdotool windowfocus --sync "$backup"
  xdotool key Return Tab Tab space # the drive list, «انصراف», the confirm button
  # The backup shows a busy notice while it works, then its message: OK closes the message.
  for _ in 1 2 3; do
    answer Return "the message that the backup is done"
    sleep 1
    kill -0 "$E2E_APP" 2>/dev/null || break
  done
  expect_ended "a backup"
  echo "ok: backup, then the end"
  echo "3 passed, 0 failed"
else
  echo "skipped: a backup, then the end (no private mount allowed here)"
  echo "2 passed, 0 failed, 1 skipped"
fi
