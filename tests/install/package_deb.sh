#!/usr/bin/env bash
# The Debian package: its control fields and dependencies, the files only a package has, the
# menu entry naming /usr/bin/morvana, and lintian without errors.
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d /tmp/morvana-deb-XXXXXX)
trap 'rm -rf -- "$tmp"' EXIT
# cpack and lintian see a home of their own, not the user's.
mkdir -p "$tmp/home/.config" "$tmp/home/.local/share" "$tmp/home/.cache"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
       XDG_CACHE_HOME="$tmp/home/.cache"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$tmp"/out/morvana_*.deb)
((${#debs[@]} == 1)) && [[ -f "${debs[0]}" ]] || fail "no single .deb in $tmp/out"
deb=${debs[0]}
echo "Control fields of $(basename "$deb"):"
dpkg-deb -f "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == morvana && "$(field Version)" == "$version" ]] || fail "package name or version"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for needed in libc6 libqt6core6 libqt6widgets6 libqt6sql6-sqlite qt6-qpa-plugins libsodium23 libzip4; do
  grep -qxF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done

dpkg-deb -x "$deb" "$tmp/root"
[[ "$(cd "$tmp/root" && ls -A)" == usr ]] || fail "files outside /usr: $(ls -A "$tmp/root")"
echo "Files of the package:"
(cd "$tmp/root" && find . -mindepth 1 ! -type d | sort)
for file in usr/bin/morvana usr/lib/morvana/Morvana usr/lib/morvana/Fonts/SRA.ttf \
            usr/lib/morvana/installed-by-package usr/share/doc/morvana/copyright \
            usr/share/doc/morvana/changelog.gz; do
  [[ -f "$tmp/root/$file" ]] || fail "the package lacks $file"
done
desktop="$tmp/root/usr/share/applications/ir.morvana.Morvana.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qxF 'Exec="/usr/bin/morvana"' "$desktop" || fail "Exec: $(grep ^Exec= "$desktop")"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/ir.morvana.Morvana.metainfo.xml" || fail "appstreamcli"

lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "package: ok"
