#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction counts by callgrind of the measured loops of vc7e_bench_callgrind, split by
# object (bench/callgrind_split.py), with the ratios the write path and the initialisation are
# held to. Instruction counts do not move with the machine's load, unlike times.
# Usage: bench/callgrind.sh BUILD-DIR   (scripts/bench.sh runs it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
driver=$build/bench/vc7e_bench_callgrind
out=$build/bench/callgrind
mkdir -p "$out"
writes=${VC7E_CALLGRIND_WRITES:-500}
inits=${VC7E_CALLGRIND_INITS:-10}
passes=${VC7E_CALLGRIND_PASSES:-50}

# name runs mode args...
jobs=()
run() {
    local name=$1 runs=$2
    shift 2
    valgrind --tool=callgrind --toggle-collect='*vc7e_bench_measured*' \
        --callgrind-out-file="$out/$name.out" "$driver" "$@" "$runs" >"$out/$name.log" 2>&1 &
    jobs+=("$name:$runs")
}
for cell in 0 1 2; do
    run write-lib-$cell "$writes" write-lib $cell
    run write-raw-$cell "$writes" write-raw $cell
    run write-raw-info-$cell "$writes" write-raw-info $cell
done
run init-lib "$inits" init-lib
run init-prescribed "$inits" init-prescribed
run session "$passes" session
wait

for job in "${jobs[@]}"; do
    name=${job%%:*}
    runs=${job##*:}
    echo "-- $name"
    python3 "$here/callgrind_split.py" "$out/$name.out" "$runs" | tee "$out/$name.split"
done

total() { awk 'NR == 1 {print $2}' "$out/$1.split"; }
own() { awk '$1 == "library" || $1 == "support" {s += $2} END {print s}' "$out/$1.split"; }
echo
echo "== Instruction ratios (callgrind) =="
for cell in 0 1 2; do
    lib=$(total write-lib-$cell) info=$(total write-raw-info-$cell) raw=$(total write-raw-$cell)
    awk -v c=$cell -v l="$lib" -v i="$info" -v r="$raw" 'BEGIN {
        printf "uncached write, cell %d: library %d, raw find+info+write %d, raw find+write %d: %.3f x raw+info (target at most 1.10)\n",
               c, l, i, r, l / i }'
done
lib=$(total init-lib) pre=$(total init-prescribed)
awk -v l="$lib" -v p="$pre" 'BEGIN {
    printf "initialisation: library %d, prescribed alsa-lib calls %d: %.3f x (target at most 1.03)\n", l, p, l / p }'
awk -v o="$(own session)" -v t="$(total session)" 'BEGIN {
    printf "repeated session pass: %d instructions, the library and its support libraries %d (%.1f %%)\n", t, o, 100 * o / t }'
