#!/usr/bin/env bash
# Removes what scripts/install.sh installed. The user's own files stay unless --purge is given:
# the password file (account.psw) and the backup working folder (BackUp) in the program folder,
# the database and settings ($XDG_DATA_HOME/Morvana, $XDG_CONFIG_HOME/Morvana). Backup files
# written to other drives are never touched.
#
#   scripts/uninstall.sh [--prefix DIR] [--purge]
set -euo pipefail
prefix="$HOME/.local"
purge=false
while (($#)); do
  case "$1" in
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --purge) purge=true; shift ;;
    *) echo "usage: $0 [--prefix DIR] [--purge]" >&2; exit 2 ;;
  esac
done
program="$prefix/lib/morvana"
if [[ -e "$program/installed-by-package" ]]; then
  echo "$program belongs to the Debian package morvana; remove it with apt." >&2
  exit 1
fi

# What the installation put there, and what an interrupted self-update may have left.
rm -f -- "$program/Morvana" "$program/Fonts/SRA.ttf" "$program/Licences/SRA-OFL.txt" \
         "$program/Licences/icons-ISC.txt" "$program/update.sh" "$program/Morvana.zip" \
         "$program"/Morvana.zip.* \
         "$prefix/bin/morvana" "$prefix/share/applications/ir.morvana.Morvana.desktop" \
         "$prefix/share/icons/hicolor/scalable/apps/ir.morvana.Morvana.svg" \
         "$prefix/share/metainfo/ir.morvana.Morvana.metainfo.xml" \
         "$prefix/share/systemd/user/morvana-backup.service" "$prefix/share/systemd/user/morvana-backup.timer"
rm -rf -- "$program/Update"
rmdir -- "$program/Fonts" "$program/Licences" 2>/dev/null || true

if $purge; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/Morvana"
  config="${XDG_CONFIG_HOME:-$HOME/.config}/Morvana"
  rm -f -- "$program/account.psw" "$program/veltrana.txt"
  rm -rf -- "$program/BackUp" "$data" "$config"
  echo "Removed the password file, the backup working folder, the database ($data) and the settings ($config)."
fi
if [[ -d "$program" ]] && ! rmdir -- "$program" 2>/dev/null; then
  echo "Kept in $program (remove them with --purge):"
  ls -A "$program"
fi
if command -v update-desktop-database >/dev/null && [[ -d "$prefix/share/applications" ]]; then
  update-desktop-database -q "$prefix/share/applications" || true
fi
echo "Morvana is uninstalled from $prefix."
