#!/usr/bin/env bash
# Moving a ~1 GB picture archive from the embedded database to PostgreSQL: the program's
# `--copy-database --to URL` beside pg_restore of a dump of the same archive (pg_dump -Fc of the
# copied database, restored into a new one). Starts a throwaway PostgreSQL cluster on loopback.
#
# Usage: bench/copy_database.sh BUILD_DIR...  (environment: MORVANA_BENCH_DIR, MORVANA_BENCH_DB_MB,
#        MORVANA_BENCH_PICTURE_KB). Several build folders (e.g. before and after a change) copy the
#        same archive into the same server, one after the other; the dump is made of the first copy.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }
programs=()
for build in "$@"; do
    program="$build/bin/Morvana"; [ -x "$program" ] || program="$build/Morvana"
    programs+=("$program")
done
dir=${MORVANA_BENCH_DIR:-/tmp/morvana-copy-bench}
megabytes=${MORVANA_BENCH_DB_MB:-1024}
picture_kb=${MORVANA_BENCH_PICTURE_KB:-512}
rm -rf "$dir"
mkdir -p "$dir/data/Morvana"
chmod 755 "$dir"

# The archive: customers with three picture records each, pictures of incompressible bytes.
pictures=$(( megabytes * 1024 / picture_kb ))
python3 - "$dir/data/Morvana/Morvana.db" "$pictures" "$picture_kb" <<'PY'
import os, sqlite3, sys
path, pictures, kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
db = sqlite3.connect(path)
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE Images (id INTEGER PRIMARY KEY AUTOINCREMENT, radif_info INTEGER NOT NULL, fldfile BLOB NOT NULL)")
db.execute("CREATE TABLE Image_info (id INTEGER PRIMARY KEY AUTOINCREMENT, Radif_customer INTEGER NOT NULL, DDate TEXT NOT NULL CHECK (length(DDate) <= 10), Description TEXT NOT NULL CHECK (length(Description) <= 50))")
db.execute("CREATE TABLE Customer (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL CHECK (length(name) <= 60), family TEXT NOT NULL CHECK (length(family) <= 60), nf TEXT NOT NULL CHECK (length(nf) <= 120), phone TEXT NOT NULL CHECK (length(phone) <= 11), mobail TEXT NOT NULL CHECK (length(mobail) <= 11))")
for i in range(1, pictures + 1):
    c = (i + 2) // 3
    if i % 3 == 1:
        db.execute("INSERT INTO Customer VALUES (?, ?, ?, ?, ?, ?)", (c, "علی %d" % c, "رضایی", "علی %d رضایی" % c, "021%08d" % c, "0912%07d" % c))
    db.execute("INSERT INTO Image_info VALUES (?, ?, ?, ?)", (i, c, "1403/07/%02d" % (i % 30 + 1), "عکس %d" % i))
    db.execute("INSERT INTO Images VALUES (?, ?, ?)", (i, i, os.urandom(kb * 1024)))
db.commit()
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
PY

pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$dir/pg" "$dir/pgsock"
chown postgres:postgres "$dir/pg" "$dir/pgsock"
cleanup() { runuser -u postgres -- "$pgbin/pg_ctl" -D "$dir/pg" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$dir"; }
trap cleanup EXIT
runuser -u postgres -- "$pgbin/initdb" -D "$dir/pg" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
runuser -u postgres -- "$pgbin/pg_ctl" -D "$dir/pg" -l "$dir/pg/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $pgport -k $dir/pgsock -c max_wal_size=4GB" start >/dev/null
server="postgresql://postgres@127.0.0.1:$pgport"

seconds() { # command... : wall-clock seconds of one run
    local start end
    start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
    awk "BEGIN { printf \"%.1f\", $end - $start }"
}
copy() { # program database : the copy, its CPU time (user + system) written to $dir/cpu
    /usr/bin/time -f "%U %S" -o "$dir/cpu" env XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
        MORVANA_DATABASE_URL= "$1" --copy-database --to "$server/$2"
}
createdb() { "$pgbin/psql" -q -d "$server/postgres" -c "CREATE DATABASE $1"; }
times=()
cpus=()
for i in "${!programs[@]}"; do
    t=$(seconds copy "${programs[$i]}" "copied$i")
    times+=("$t")
    cpus+=("$(awk '{ printf "%.1f", $1 + $2 }' "$dir/cpu")")
    echo "copy with ${programs[$i]}: $t s, program's CPU ${cpus[$i]} s"
done
"$pgbin/pg_dump" -Fc -Z0 -d "$server/copied0" -f "$dir/copied.dump"
createdb restored
t_restore=$(seconds "$pgbin/pg_restore" -d "$server/restored" "$dir/copied.dump")
echo "pg_restore: $t_restore s"
createdb restored1
t_restore1=$(seconds "$pgbin/pg_restore" --single-transaction -d "$server/restored1" "$dir/copied.dump")

printf '\n%s pictures of %s KiB; SQLite file %s bytes, dump %s bytes\n' "$pictures" "$picture_kb" \
  "$(stat -c %s "$dir/data/Morvana/Morvana.db")" "$(stat -c %s "$dir/copied.dump")"
printf '%-58s %8s\n' "SQLite -> PostgreSQL ($(uptime | sed 's/.*load/load/'))" "seconds"
for i in "${!programs[@]}"; do
    printf '%-58s %8s   (program CPU %s s)\n' "Morvana --copy-database (copy, sequences, check) [$i]" "${times[$i]}" "${cpus[$i]}"
done
printf '%-58s %8s\n' "pg_restore of pg_dump -Fc -Z0 of the same archive" "$t_restore"
printf '%-58s %8s\n' "pg_restore --single-transaction of the same dump" "$t_restore1"
