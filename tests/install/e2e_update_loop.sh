#!/usr/bin/env bash
# The self-update from release to release: version A installed for a user under ~/.local, release
# B made by scripts/release.sh and served by a plain HTTP server on loopback, the update run from
# the About window of the real program under X. Afterwards the program folder holds B and no
# downloaded archive, the user's password file and database are as they were, and B starts and
# logs in. Then the server offers release A, genuinely signed, under a version text newer than B:
# B refuses it and stays.
set -uo pipefail
src=$1
build=$2
next_program=$3
version_a=$4
version_b=$5
source "$src/tests/e2e/lib.sh"
e2e_setup
prefix="$HOME/.local"
program="$prefix/lib/morvana"
password="studio 1"
trap '[[ -n "${http_pid:-}" ]] && kill "$http_pid" 2>/dev/null; e2e_teardown' EXIT

# Windows titled with the product title: the About window and the message boxes it opens.
titled_morvana() { # titled_morvana N: at least N such windows are shown
  (($(xdotool search --onlyvisible --name '^Morvana$' 2>/dev/null | wc -l) >= $1))
}
wait_for() { # wait_for SECONDS COMMAND...: until the command succeeds
  local tries=$(($1 * 10))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
log_in() { # sets main to the main window's id
  local login
  login=$(e2e_wait_window "Morvana") || e2e_fail "the login window is not shown"
  sleep 0.3
  # Without a window manager nothing gives a new window the keyboard after the old program died.
  xdotool windowfocus --sync "$login"
  xdotool type --delay 30 "$password"
  xdotool key Return
  main=$(e2e_wait_window "نرم افزار مديريت عکس") || e2e_fail "the main window did not appear after login"
}

# Version A, installed as the user would; a copy of its program folder for the downgrade later.
"$src/scripts/install.sh" --build-dir "$build" >"$E2E_TMP/install.log" 2>&1 \
  || { cat "$E2E_TMP/install.log"; e2e_fail "install.sh failed"; }
cp -a "$program" "$E2E_TMP/program-a"

# Release B: the program folder of this build with the next version's program, signed with a
# maker's key made for the test.
mkdir -p "$E2E_TMP/keys"
minisign -G -W -p "$E2E_TMP/keys/maker.pub" -s "$E2E_TMP/keys/maker.key" >/dev/null 2>&1 </dev/null \
  || e2e_fail "minisign -G"
cmake --install "$build" --prefix "$E2E_TMP/stage" >/dev/null || e2e_fail "staging release B"
install -m 755 "$next_program" "$E2E_TMP/stage/lib/morvana/Morvana"
"$src/scripts/release.sh" --program-folder "$E2E_TMP/stage/lib/morvana" --out "$E2E_TMP/site" \
  "$version_b" "$E2E_TMP/keys/maker.key" >"$E2E_TMP/release.log" 2>&1 \
  || { cat "$E2E_TMP/release.log"; e2e_fail "release.sh failed"; }
[[ "$(cat "$E2E_TMP/site/update/Morvana.txt")" == "$version_b" ]] || e2e_fail "the version text is not B's"
[[ "$(sed -n 3p "$E2E_TMP/site/update/Morvana.zip.minisig")" == "trusted comment: version:$version_b" ]] \
  || e2e_fail "the signature does not carry B's version"
# The program of A must not pass for B.
"$src/scripts/release.sh" --program-folder "$program" --out "$E2E_TMP/wrong" "$version_b" \
  "$E2E_TMP/keys/maker.key" >/dev/null 2>&1 && e2e_fail "release.sh packed a program of another version"

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$E2E_TMP/site" >"$E2E_TMP/http.log" 2>&1 &
http_pid=$!
wait_for 10 grep -q 'port [0-9]' "$E2E_TMP/http.log" || e2e_fail "the HTTP server did not start"
port=$(grep -o 'port [0-9]*' "$E2E_TMP/http.log" | head -n1 | cut -d' ' -f2)
mkdir -p "$XDG_CONFIG_HOME/Morvana"
cat >"$XDG_CONFIG_HOME/Morvana/Morvana.conf" <<CONF
[Update]
Host="http://127.0.0.1:$port"
PublicKey="$(sed -n 2p "$E2E_TMP/keys/maker.pub")"
CONF

# A: the first password, login, and something of the user's in the database.
e2e_start "$prefix/bin/morvana"
dialog=$(e2e_wait_window "تعيين کلمه عبور") || e2e_fail "the first-password dialog did not appear"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 "$password"
xdotool key Return
xdotool type --delay 30 "$password"
xdotool key Return
wait_for 5 test -s "$program/account.psw" || e2e_fail "the password file is not in the program folder"
log_in
db="$XDG_DATA_HOME/Morvana/Morvana.db"
sqlite3 "$db" "CREATE TABLE e2e_sentinel (x TEXT); INSERT INTO e2e_sentinel VALUES ('kept');" \
  || e2e_fail "cannot write the database"
password_sum=$(sha256sum <"$program/account.psw")
db_dump=$(sqlite3 "$db" .dump)

# About, then its update link; the question and the closing notice are answered with Return.
update_from_about() {
  sleep 0.5
  xdotool mousemove --window "$main" 79 32 click 1
  wait_for 10 titled_morvana 1 || e2e_fail "the About window did not open"
  sleep 0.5
  about=$(xdotool search --onlyvisible --name '^Morvana$' | head -n1)
  xdotool mousemove --window "$about" 700 37 click 1
  wait_for 20 titled_morvana 2 || e2e_fail "no update question"
  xdotool key Return
  # The About window carries the waiting caption from the download until the update has ended.
  e2e_wait_window "در حال دانلود برای آپدیت نرم افزار لطفا منتظر بمانید..." >/dev/null \
    || e2e_fail "the download did not start"
  wait_for 60 titled_morvana 2 || e2e_fail "no notice after the download"
  sleep 0.3
  xdotool key Return
}
update_from_about

# The program ends; update.sh copies B over the program folder and removes itself.
wait_for 30 eval '! kill -0 "$E2E_APP" 2>/dev/null' || e2e_fail "the program did not end"
wait_for 30 eval '[[ ! -e "$program/update.sh" && ! -e "$program/Update" ]]' \
  || e2e_fail "update.sh did not finish: $(ls -A "$program")"
cmp -s "$program/Morvana" "$next_program" || e2e_fail "the program folder does not hold B"
[[ ! -e "$program/Morvana.zip" ]] || e2e_fail "the downloaded archive is left in the program folder"
[[ "$(sha256sum <"$program/account.psw")" == "$password_sum" ]] || e2e_fail "the password file changed"
[[ "$(sqlite3 "$db" .dump)" == "$db_dump" ]] || e2e_fail "the database changed"

# B starts from the menu's launcher and logs in with the same password.
e2e_start "$prefix/bin/morvana"
log_in
[[ "$(sqlite3 "$db" 'SELECT x FROM e2e_sentinel')" == kept ]] || e2e_fail "the user's data is gone"
echo "update from $version_a to $version_b: ok"

# Going back: release A with its genuine signature, published under a text newer than B.
"$src/scripts/release.sh" --program-folder "$E2E_TMP/program-a" --out "$E2E_TMP/site-a" "$version_a" \
  "$E2E_TMP/keys/maker.key" >"$E2E_TMP/release-a.log" 2>&1 \
  || { cat "$E2E_TMP/release-a.log"; e2e_fail "release.sh failed for A"; }
cp "$E2E_TMP/site-a/update/Morvana.zip" "$E2E_TMP/site-a/update/Morvana.zip.minisig" "$E2E_TMP/site/update/"
printf '%s' "$version_b.1" >"$E2E_TMP/site/update/Morvana.txt"
update_from_about
# The refusal's notice is answered: the program goes on with B, nothing of A is left.
sleep 1
kill -0 "$E2E_APP" 2>/dev/null || e2e_fail "the program ended on a refused update"
cmp -s "$program/Morvana" "$next_program" || e2e_fail "release A replaced B"
for left in Morvana.zip Update update.sh; do
  [[ ! -e "$program/$left" ]] || e2e_fail "the refused update left $left"
done
titled_morvana 2 && e2e_fail "a box is still open after the refusal's notice"
echo "release $version_a refused by $version_b: ok"
echo "1 passed, 0 failed"
