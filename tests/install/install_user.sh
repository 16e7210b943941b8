#!/usr/bin/env bash
# An installation for one user: what lands where, the menu entry and AppStream description pass
# their validators, the launcher picks the working folder, and uninstalling keeps the user's files
# unless asked. The prefix holds a blank and shell characters, as a home folder may.
set -euo pipefail
src=$1
build=$2
tmp=$(mktemp -d /tmp/morvana-install-XXXXXX)
trap 'rm -rf -- "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
prefix="$HOME/my \$apps 'x'"
program="$prefix/lib/morvana"

# A build folder is installed from where it was configured only: a copy (which would read from and
# write into the original) or a folder that was never configured is refused before anything is
# written. The same folder through a link is where it was configured.
mkdir -p "$tmp/copied-build" "$tmp/never-configured"
cp "$build/CMakeCache.txt" "$build/cmake_install.cmake" "$tmp/copied-build/"
for folder in "$tmp/copied-build" "$tmp/never-configured"; do
  if "$src/scripts/install.sh" --build-dir "$folder" --prefix "$tmp/refused" >"$tmp/refused.log" 2>&1; then
    fail "install.sh installed from $folder"
  fi
  grep -q "configured" "$tmp/refused.log" || fail "install.sh did not say why it refused $folder: $(cat "$tmp/refused.log")"
  [[ ! -e "$tmp/refused" ]] || fail "install.sh wrote into the prefix before refusing $folder"
done
ln -s "$build" "$tmp/build-link"

"$src/scripts/install.sh" --build-dir "$tmp/build-link" --prefix "$prefix" >"$tmp/install.log" 2>&1 \
  || { cat "$tmp/install.log"; fail "install.sh failed"; }
tree=$(cd "$prefix" && find . -mindepth 1 ! -name mimeinfo.cache | sort)
echo "Installed tree under $prefix:"
echo "$tree"
expected="./bin
./bin/morvana
./lib
./lib/morvana
./lib/morvana/Fonts
./lib/morvana/Fonts/SRA.ttf
./lib/morvana/Licences
./lib/morvana/Licences/SRA-OFL.txt
./lib/morvana/Licences/icons-ISC.txt
./lib/morvana/Morvana
./share
./share/applications
./share/applications/ir.morvana.Morvana.desktop
./share/icons
./share/icons/hicolor
./share/icons/hicolor/scalable
./share/icons/hicolor/scalable/apps
./share/icons/hicolor/scalable/apps/ir.morvana.Morvana.svg
./share/metainfo
./share/metainfo/ir.morvana.Morvana.metainfo.xml
./share/systemd
./share/systemd/user
./share/systemd/user/morvana-backup.service
./share/systemd/user/morvana-backup.timer"
[[ "$tree" == "$expected" ]] || fail "unexpected installed tree"
[[ -x "$program/Morvana" && -x "$prefix/bin/morvana" ]] || fail "the program or the launcher is not executable"

desktop="$prefix/share/applications/ir.morvana.Morvana.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# The launcher's path, quoted as the Exec key wants: \\$ for a dollar sign inside the quotes.
grep -qxF "Exec=\"$HOME/my \\\\\$apps 'x'/bin/morvana\"" "$desktop" || fail "Exec does not name the launcher: $(grep ^Exec= "$desktop")"
appstreamcli validate --no-net "$prefix/share/metainfo/ir.morvana.Morvana.metainfo.xml" || fail "appstreamcli validate"

# The daily backup's units: valid for systemd, the service runs the launcher (whatever the prefix
# holds) with --backup, the timer makes up for days the computer was off.
units="$prefix/share/systemd/user"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$units/morvana-backup.service" "$units/morvana-backup.timer" \
    || fail "systemd-analyze verify"
else
  echo "SKIP: systemd-analyze is not installed; the units are not verified"
fi
grep -qxF "ExecStart=/bin/sh -c 'exec \"\$\$0\" --backup' \"$HOME/my \$\$apps 'x'/bin/morvana\"" "$units/morvana-backup.service" \
  || fail "ExecStart does not name the launcher: $(grep ^ExecStart= "$units/morvana-backup.service")"
grep -qx "Persistent=true" "$units/morvana-backup.timer" || fail "the timer does not make up for missed days"

# The launcher starts the program in the program folder; with the package's mark, in the user's
# data folder. A copy of the installation whose program prints where it was started shows it.
cp -a "$prefix" "$tmp/probe"
printf '#!/bin/sh\npwd\n' >"$tmp/probe/lib/morvana/Morvana"
[[ "$("$tmp/probe/bin/morvana")" == "$tmp/probe/lib/morvana" ]] || fail "the launcher does not start in the program folder"
touch "$tmp/probe/lib/morvana/installed-by-package"
[[ "$("$tmp/probe/bin/morvana")" == "$XDG_DATA_HOME/Morvana" ]] || fail "a package's launcher does not start in the data folder"

# The user's files, and what an interrupted update leaves behind.
echo 'hash' >"$program/account.psw"
mkdir -p "$program/BackUp" "$program/Update/Fonts" "$XDG_DATA_HOME/Morvana" "$XDG_CONFIG_HOME/Morvana"
echo 'backup' >"$program/BackUp/Backup_Morvana.bak"
echo 'new' >"$program/Update/Morvana"
echo 'exit 0' >"$program/update.sh"
echo 'zip' >"$program/Morvana.zip"
echo 'db' >"$XDG_DATA_HOME/Morvana/Morvana.db"
echo '[Update]' >"$XDG_CONFIG_HOME/Morvana/Morvana.conf"

"$src/scripts/uninstall.sh" --prefix "$prefix" || fail "uninstall.sh failed"
left=$(cd "$prefix" && find . -mindepth 1 ! -type d ! -name mimeinfo.cache | sort)
[[ "$left" == "./lib/morvana/BackUp/Backup_Morvana.bak
./lib/morvana/account.psw" ]] || fail "uninstall left or removed the wrong files: $left"
[[ -f "$XDG_DATA_HOME/Morvana/Morvana.db" && -f "$XDG_CONFIG_HOME/Morvana/Morvana.conf" ]] \
  || fail "uninstall removed the database or the settings"

"$src/scripts/uninstall.sh" --prefix "$prefix" --purge || fail "uninstall.sh --purge failed"
left=$(cd "$prefix" && find . -mindepth 1 ! -type d ! -name mimeinfo.cache)
[[ -z "$left" && ! -e "$program" ]] || fail "--purge left $left"
[[ ! -e "$XDG_DATA_HOME/Morvana" && ! -e "$XDG_CONFIG_HOME/Morvana" ]] || fail "--purge kept the database or settings"
echo "install, launcher, uninstall: ok"
