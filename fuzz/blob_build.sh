#!/bin/sh
# Builds the libFuzzer target for the picture blob decoder (clang, ASan + UBSan) and, with "run",
# fuzzes it. Not part of the normal build.
#
#   fuzz/blob_build.sh [build-dir]                 build only
#   fuzz/blob_build.sh [build-dir] run [seconds]   build, fuzz (default 600 s, nice 19, one process),
#                                                  then merge the finds into tests/fixtures/blob-corpus
#
# FUZZ_TIMEOUT (seconds, default 10) is how long one input may take: a busy machine needs more.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-"$root/build-fuzz"}
mkdir -p "$out"

CXX=${CXX:-clang++}
sources="$root/src/pictures/DecodeBounds.cpp $root/src/pictures/PictureBlob.cpp $root/src/pictures/PictureFile.cpp $root/src/pictures/PixelMemory.cpp $root/src/platform/Settings.cpp"
# shellcheck disable=SC2046,SC2086
"$CXX" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/src" $(pkg-config --cflags Qt6Gui libdeflate zlib) \
    "$here/blob_fuzzer.cpp" $sources \
    $(pkg-config --libs Qt6Gui libdeflate zlib) \
    -o "$out/blob_fuzzer"
# shellcheck disable=SC2046,SC2086
"$CXX" -std=c++20 -O1 -fPIC -I "$root/src" $(pkg-config --cflags Qt6Gui libdeflate zlib) \
    "$here/blob_seeds.cpp" $sources $(pkg-config --libs Qt6Gui libdeflate zlib) \
    -o "$out/blob_seeds"
echo "built $out/blob_fuzzer"

[ "${2:-}" = run ] || exit 0
seconds=${3:-600}
corpus="$root/tests/fixtures/blob-corpus"
work="$out/blob-work"
mkdir -p "$work" "$corpus"
"$out/blob_seeds" "$work"
nice -n 19 "$out/blob_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout="${FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb=2048 -artifact_prefix="$out/" "$work" "$corpus"
# Keep only the inputs that add coverage.
merged="$out/blob-merged"
rm -rf "$merged" && mkdir -p "$merged"
nice -n 19 "$out/blob_fuzzer" -merge=1 "$merged" "$corpus" "$work"
rm -f "$corpus"/*
cp "$merged"/* "$corpus"/
echo "corpus: $(ls "$corpus" | wc -l) files, $(du -sh "$corpus" | cut -f1) in $corpus"
