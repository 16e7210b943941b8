#!/usr/bin/env bash
# Start-up time of the program (launch to login window shown, password file present) beside a
# minimal Qt program that shows one dialog; median of N runs each. Needs an X server (DISPLAY)
# and the benchmarks built (cmake -DMORVANA_BUILD_BENCH=ON).
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$1
runs=${2:-15}
probe="$build/bench/startup_probe"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/work" "$tmp/config" "$tmp/data" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime"
# A password file, so the login window is what appears (not the first-password dialog).
printf '%s\n' '$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$qJ1Q1G2qfYwP4dM8i2mlw3b1p3+2lM3Q8W0X1Q3Q2mE' >"$tmp/work/account.psw"
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
probe_run() { (cd "$tmp/work" && "$probe" "$@"); }
# One unmeasured run of each warms the file cache; then the two alternate, so that a change in
# the machine's load touches both alike.
probe_run "$build/bench/minimal_dialog" >/dev/null
probe_run "$build/bin/Morvana" >/dev/null
: >"$tmp/program.txt"
: >"$tmp/minimal.txt"
for _ in $(seq 1 "$runs"); do
  probe_run "$build/bin/Morvana" >>"$tmp/program.txt"
  probe_run "$build/bench/minimal_dialog" >>"$tmp/minimal.txt"
done
program=$(median <"$tmp/program.txt")
minimal=$(median <"$tmp/minimal.txt")
echo "runs: $runs each, alternating (median, ms from launch to the first window mapped)"
echo "Morvana login window: $program"
echo "minimal Qt dialog:    $minimal"
awk -v a="$program" -v b="$minimal" 'BEGIN {printf "ratio: %.2f\n", a / b}'
