#!/bin/sh
# Builds the restore fuzzer (decompression + backup validation) with clang, libFuzzer and
# AddressSanitizer, outside the normal build, and optionally runs it.
#
#   fuzz/restore_build.sh                 build only, into $OUT (default /tmp/morvana-fuzz)
#   fuzz/restore_build.sh run [seconds]   build, fuzz (default 600 s, nice 19, one process) starting
#                                         from tests/fixtures/restore-corpus, then merge the new inputs
#                                         back into that corpus in minimised form
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
out=${OUT:-/tmp/morvana-fuzz}
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Wall -Wextra \
    -I"$repo/src" $(pkg-config --cflags Qt6Core Qt6Sql) \
    "$here/restore_fuzzer.cpp" "$here/restore_stubs.cpp" \
    "$repo/src/backup/BackupCompression.cpp" "$repo/src/backup/FileReplace.cpp" "$repo/src/platform/FileHandles.cpp" \
    "$repo/src/backup/BackupContent.cpp" "$repo/src/platform/PrivateFiles.cpp" \
    $(pkg-config --libs Qt6Core Qt6Sql zlib libdeflate sqlite3) -lpthread \
    -o "$out/restore_fuzzer"
echo "built $out/restore_fuzzer"

if [ "${1:-}" = run ]; then
    seconds=${2:-600}
    corpus="$repo/tests/fixtures/restore-corpus"
    mkdir -p "$out/corpus" "$corpus"
    nice -n 19 "$out/restore_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$corpus"
    # Keep only the inputs that add coverage, in the repository's corpus.
    mkdir -p "$out/merged"
    rm -f "$out/merged/"*
    nice -n 19 "$out/restore_fuzzer" -merge=1 "$out/merged" "$corpus" "$out/corpus"
    rm -f "$corpus/"*
    cp "$out/merged/"* "$corpus/"
    echo "corpus: $(ls "$corpus" | wc -l) files, $(du -sh "$corpus" | cut -f1)"
fi
