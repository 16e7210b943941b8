#!/usr/bin/env bash
# Installs the Debian packages the program needs to build and run (and, with --test, what the
# tests need; with --format, clang-format for scripts/format.sh), only those that are missing.
# Runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6sql6-sqlite libqt6sql6-psql
  qt6-image-formats-plugins qt6-qpa-plugins qt6-translations-l10n
  libsodium-dev libzip-dev zlib1g-dev libdeflate-dev libsqlite3-dev libpq-dev libx11-dev libssl-dev
)
test_packages=(
  postgresql xvfb xdotool x11-xkb-utils x11-apps imagemagick sqlite3 minisign pigz python3
  libbenchmark-dev lomiri-wallpapers-20.04 lomiri-wallpapers-16.04
  zip desktop-file-utils appstream lintian systemd poppler-utils
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
elif [[ "${1:-}" == "--format" ]]; then
  packages=(clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
