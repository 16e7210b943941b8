#!/usr/bin/env bash
# Makes a release as the update server publishes it, for the program's self-update:
#
#   OUT/update/Morvana.txt          the version text, nothing before or after it
#   OUT/update/Morvana.zip          the program folder, packed (plain files and folders only)
#   OUT/update/Morvana.zip.minisig  its minisign signature; its trusted comment, signed with it,
#                                   is "version:VERSION"
#
#   scripts/release.sh [--out DIR] [--public-key FILE] [--program-folder DIR] VERSION SECRET_KEY
#
# VERSION is the new version text (e.g. 1400.09.01): numbers separated by dots, compared number by
# number, and newer than every earlier release's; SECRET_KEY the maker's minisign secret key.
# The public key (FILE, default: SECRET_KEY with .pub instead of .key) is compiled into the
# program as the key for its later updates, and the signature is checked against it.
# Without --program-folder the program is built in build-release/ with that version and key;
# with it, an already built program folder is packed after checking the version it carries.
# OUT defaults to build-release/site. See docs/publishing-updates.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build-release/site"
public_key=""
folder=""
usage() {
  echo "usage: $0 [--out DIR] [--public-key FILE] [--program-folder DIR] VERSION SECRET_KEY" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --out) out=${2:?}; shift 2 ;;
    --public-key) public_key=${2:?}; shift 2 ;;
    --program-folder) folder=${2:?}; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# == 2)) || usage
version=$1
secret_key=$2
fail() {
  echo "release: $*" >&2
  exit 1
}

# The program installs only a release whose signed version is newer than its own, comparing the
# numbers between the dots.
[[ "$version" =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "version '$version': use numbers separated by dots, e.g. 1400.09.01"
[[ -r "$secret_key" ]] || fail "cannot read the secret key $secret_key"
if [[ -z "$public_key" ]]; then
  public_key="${secret_key%.key}.pub"
fi
[[ -r "$public_key" ]] || fail "no public key $public_key: name it with --public-key"
# A minisign public key file: an untrusted comment, then the key in base64 (42 bytes).
key_line=$(sed -n 2p "$public_key" | tr -d '\r')
[[ "$key_line" =~ ^[A-Za-z0-9+/]{54}==?$|^[A-Za-z0-9+/]{56}$ ]] || fail "$public_key is not a minisign public key"
for tool in minisign zip strings; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages minisign, zip, binutils)"
done

if [[ -z "$folder" ]]; then
  build="$here/build-release"
  "$here/scripts/install-deps.sh"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANA_BUILD_TESTS=OFF \
        -DMORVANA_VERSION="$version" -DMORVANA_UPDATE_PUBLIC_KEY="$key_line"
  cmake --build "$build" --target Morvana -j"$(nproc)"
  rm -rf -- "$build/stage"
  cmake --install "$build" --prefix "$build/stage" --strip
  folder="$build/stage/lib/morvana"
fi
folder=$(cd "$folder" && pwd)

# The archive replaces the user's program folder: it must hold the program of this version and
# nothing of a user's (a password file in it would replace every user's password).
[[ -f "$folder/Morvana" && -x "$folder/Morvana" ]] || fail "$folder holds no program 'Morvana'"
# The program carries "MORVANA_VERSION=<its version>" (strings may show bytes before it).
strings -a "$folder/Morvana" | sed -n 's/.*MORVANA_VERSION=//p' | grep -qxF -- "$version" \
  || fail "the program in $folder is not version $version"
if ! strings -a "$folder/Morvana" | grep -qF "$key_line"; then
  echo "release: warning: the program in $folder does not carry this public key;" \
       "its users need the setting Update/PublicKey for later updates" >&2
fi
others=$(find "$folder" -mindepth 1 ! -type f ! -type d)
[[ -z "$others" ]] || fail "links or special files in the program folder (the installer refuses them): $others"
for name in account.psw BackUp Update Morvana.zip update.sh veltrana.txt installed-by-package; do
  [[ ! -e "$folder/$name" ]] || fail "$folder/$name belongs to an installation, not to a release"
done
if find "$folder" -mindepth 1 -name 'Morvana.zip*' | grep -q .; then
  fail "$folder holds a downloaded archive"
fi

# Written beside the result and moved into place once complete.
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.release-XXXXXX")
trap 'rm -rf -- "$work"' EXIT
(cd "$folder" && zip -q -r -X "$work/Morvana.zip" .)
# The version goes into the trusted comment, which the signature covers: the program takes the
# release's version from there, never from the published text alone.
minisign -S -s "$secret_key" -m "$work/Morvana.zip" -x "$work/Morvana.zip.minisig" -t "version:$version" \
  || fail "signing failed"
signed=$(minisign -V -Q -p "$public_key" -m "$work/Morvana.zip" -x "$work/Morvana.zip.minisig") \
  || fail "the signature does not match $public_key"
[[ "$signed" == "version:$version" ]] || fail "the signature carries '$signed', not version:$version"
printf '%s' "$version" >"$work/Morvana.txt"
chmod 644 "$work"/Morvana.*
rm -rf -- "$out/update"
chmod 755 "$work"
mv -- "$work" "$out/update"
trap - EXIT

echo "Release $version in $out/update:"
ls -l "$out/update"
echo "Publish it as <host>/update/: Morvana.zip and Morvana.zip.minisig first, Morvana.txt last."
