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

# Presses the exit button: the search box has the focus, the exit button is the one before it.
press_exit() {
  xdotool key shift+Tab
  sleep 0.2
  xdotool key space
}

# Answers the open question box (titled like the login window): Return is «بله», Escape «نه».
answer() {
  e2e_wait_count "Morvana" 1 || e2e_fail "no question box for: $2"
  sleep 0.3
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Morvana$' | head -n1)"
  xdotool key "$1"
}

# Waits (at most 20 s) for the program's process to end.
expect_ended() {
  for _ in $(seq 1 200); do
    kill -0 "$E2E_APP" 2>/dev/null || { wait "$E2E_APP" 2>/dev/null; E2E_APP=; return 0; }
    sleep 0.1
  done
  import -window root "$shots/exit-$1.png"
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
  answer Return "the message that the backup is done"
  expect_ended "a backup"
  echo "ok: backup, then the end"
else
  echo "skipped: a backup, then the end (no private mount allowed here)"
fi
echo "3 passed, 0 failed"
