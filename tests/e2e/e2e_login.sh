#!/usr/bin/env bash
# A new installation: set the first password, log in with it, and see the main window.
set -uo pipefail
program=$1
shots=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$shots"
e2e_setup
e2e_start "$program"

dialog=$(e2e_wait_window "تعيين کلمه عبور") || e2e_fail "the first-password dialog did not appear"
# Without a window manager the keyboard may still point at a window of an earlier test's program.
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 "studio 1"
xdotool key Return
xdotool type --delay 30 "studio 1"
xdotool key Return
for _ in $(seq 1 50); do [[ -s "$E2E_TMP/work/account.psw" ]] && break; sleep 0.1; done
[[ -s "$E2E_TMP/work/account.psw" ]] || e2e_fail "the password file was not written"
grep -q '^\$argon2id\$' "$E2E_TMP/work/account.psw" || e2e_fail "the password file holds no hash"
grep -q 'studio' "$E2E_TMP/work/account.psw" && e2e_fail "the password is stored in the clear"

login=$(e2e_wait_window "Morvana") || e2e_fail "the login window is not shown"
sleep 0.3
xdotool windowfocus --sync "$login"
import -window root "$shots/login.png"

# A wrong password first: the program stays at the login window.
xdotool type --delay 30 "wrong"
xdotool key Return
# The wrong-password box, titled like the login window, opens over it.
e2e_wait_count "Morvana" 2 || e2e_fail "no message for a wrong password"
xdotool search --onlyvisible --name "^نرم افزار مديريت عکس\$" >/dev/null 2>&1 && e2e_fail "a wrong password was accepted"
# Close it (Return presses OK), then log in for real.
xdotool key Return
e2e_wait_count "Morvana" 1 || e2e_fail "the wrong-password box did not close"
sleep 0.3
xdotool windowfocus --sync "$login"
xdotool type --delay 30 "studio 1"
xdotool key Return

e2e_wait_window "نرم افزار مديريت عکس" >/dev/null || e2e_fail "the main window did not appear after login"
sleep 0.5
import -window root "$shots/main.png"
[[ -f "$XDG_DATA_HOME/Morvana/Morvana.db" ]] || e2e_fail "the database was not created"
echo "login, first password and main window: ok (screenshots in $shots)"
echo "1 passed, 0 failed"
