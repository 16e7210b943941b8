#!/bin/sh
# Builds the libFuzzer target for the minisign signature parser (clang, ASan + UBSan) and, with
# "run", fuzzes it.  Not part of the normal build.
#
#   fuzz/minisig_build.sh [build-dir]                 build only
#   fuzz/minisig_build.sh [build-dir] run [seconds]   build, fuzz (default 600 s, nice 19), then
#                                                     merge the finds into tests/fixtures/minisig-corpus
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-"$root/build-fuzz"}
mkdir -p "$out"

CXX=${CXX:-clang++}
# shellcheck disable=SC2046
"$CXX" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/src" $(pkg-config --cflags Qt6Core libsodium) \
    "$here/minisig_fuzzer.cpp" "$root/src/platform/MinisignVerifier.cpp" \
    $(pkg-config --libs Qt6Core libsodium) \
    -o "$out/minisig_fuzzer"
echo "built $out/minisig_fuzzer"

[ "${2:-}" = run ] || exit 0
seconds=${3:-600}
corpus="$root/tests/fixtures/minisig-corpus"
work="$out/minisig-work"
mkdir -p "$work"
nice -n 19 "$out/minisig_fuzzer" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
    -artifact_prefix="$out/" "$work" "$corpus"
# Keep only the inputs that add coverage.
merged="$out/minisig-merged"
rm -rf "$merged" && mkdir -p "$merged"
nice -n 19 "$out/minisig_fuzzer" -merge=1 "$merged" "$corpus" "$work"
rm -f "$corpus"/*
cp "$merged"/* "$corpus"/
echo "corpus: $(ls "$corpus" | wc -l) files in $corpus"
