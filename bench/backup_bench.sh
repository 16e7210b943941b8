#!/bin/sh
# Backup and restore of a picture database: the program's steps (backup_bench, Google Benchmark)
# beside the command-line tools on the same files: cp of the database + sync (its picture bytes on
# the drive), sqlite3 .backup + pigz -1 -z -p2, cat (the disk), and pigz -d -z for the restore.
# backup_bench itself runs the yardsticks of the goals beside the whole backup and restore in one
# run (cp + sync of the picture bytes, pigz -d of the backup file) and prints their ratios.
#
# Usage: bench/backup_bench.sh [build-dir]     (environment: MORVANA_BENCH_DIR, MORVANA_BENCH_DB_MB,
#        MORVANA_BENCH_PG_URL=postgresql://user@host:port/dbname for the PostgreSQL backup and restore,
#        MORVANA_BENCH_BEFORE=<backup_bench of an older build>, run first on the same files)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${1:-$repo/build}
dir=${MORVANA_BENCH_DIR:-/tmp/morvana-backup-bench}
export MORVANA_BENCH_DIR="$dir"
mkdir -p "$dir/drive" "$dir/BackUp" "$dir/tools"

bench="$build/bench/backup_bench"
if [ ! -x "$bench" ]; then
    # Not part of the build (yet): compile it against the backup library of the build folder.
    cmake --build "$build" --target morvana_backup -j2 >/dev/null
    bench="$dir/backup_bench"
    g++ -std=c++20 -O2 -fPIC -Wall -Wextra -I"$repo/src" $(pkg-config --cflags Qt6Core Qt6Sql) \
        "$here/backup_bench.cpp" "$build/src/backup/libmorvana_backup.a" -o "$bench" \
        -lbenchmark $(pkg-config --libs Qt6Core Qt6Sql zlib libdeflate sqlite3) -lpthread
fi

rm -f "$dir/tools/"*
uptime
if [ -n "${MORVANA_BENCH_BEFORE:-}" ]; then
    echo "== before: $MORVANA_BENCH_BEFORE"
    "$MORVANA_BENCH_BEFORE" --benchmark_counters_tabular=true
    cp "$dir/drive/Backup_Morvana.Zip" "$dir/tools/before.Zip"
    echo "== after: $bench"
fi
"$bench" --benchmark_counters_tabular=true
uptime

seconds() { # command... : wall-clock seconds of one run
    start=$(date +%s.%N); "$@"; end=$(date +%s.%N)
    awk "BEGIN { print $end - $start }"
}
db="$dir/Morvana.db"
zip="$dir/drive/Backup_Morvana.Zip"
t_cpsync=$(seconds sh -c "cp '$db' '$dir/drive/cp.db' && sync '$dir/drive/cp.db'")
rm -f "$dir/drive/cp.db"
t_backup=$(seconds sqlite3 "$db" ".backup '$dir/tools/tools.bak'")
t_pigz=$(seconds sh -c "pigz -1 -z -p2 -c '$dir/tools/tools.bak' > '$dir/tools/tools.zz'")
t_cat=$(seconds sh -c "cat '$zip' > '$dir/tools/cat.Zip'")
t_catsync=$(seconds sh -c "cat '$zip' > '$dir/tools/cat2.Zip' && sync '$dir/tools/cat2.Zip'")
t_pigzd=$(seconds sh -c "pigz -d -z -c '$zip' > '$dir/tools/tools.out'")
cmp -s "$dir/tools/tools.out" "$dir/BackUp/Backup_Morvana.bak" && same=yes || same=no
printf '\n%-44s %8s\n' "command-line tools, same files" "seconds"
printf '%-44s %8.2f\n' "cp of the database to the drive + sync" "$t_cpsync"
printf '%-44s %8.2f\n' "sqlite3 .backup" "$t_backup"
printf '%-44s %8.2f\n' "pigz -1 -z -p2" "$t_pigz"
printf '%-44s %8.2f\n' "  sqlite3 .backup + pigz -1 -z -p2" "$(awk "BEGIN { print $t_backup + $t_pigz }")"
printf '%-44s %8.2f\n' "cat of the backup file" "$t_cat"
printf '%-44s %8.2f\n' "cat of the backup file + sync" "$t_catsync"
printf '%-44s %8.2f   (output equals Unzip: %s)\n' "pigz -d -z" "$t_pigzd" "$same"
if [ -f "$dir/tools/before.Zip" ]; then
    t_pigzd0=$(seconds sh -c "pigz -d -z -c '$dir/tools/before.Zip' > '$dir/tools/tools.out'")
    printf '%-44s %8.2f\n' "pigz -d -z of the older build's file" "$t_pigzd0"
fi
ls -l "$db" "$zip" "$dir/tools/tools.zz" "$dir/tools/before.Zip" 2>/dev/null || true
rm -f "$dir/tools/"*
uptime
