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
out=$build/bench/callgrind-${VC7E_BENCH_LABEL:-$(basename "${ALSA_CONFIG_PATH:-emulator}" .conf)}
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
run init-prescribed-conf "$inits" init-prescribed-conf
run session "$passes" session

# Scaling with the card's size: programs of 1,131 and 10,131 cells from the emulator's generator.
for extra in 1000 10000; do
    cells=$((extra + 131))
    program=$out/program-$cells.program
    python3 "$here/../emu/tools/gen-program.py" "$here/../emu/programs/c7e.program" $extra >"$program"
    export VC7E_BENCH_PROGRAM=$program
    n=$((extra > 1000 ? 2 : 5))
    run init-lib-$cells $n init-lib
    run init-prescribed-$cells $n init-prescribed
    run write-lib-1-$cells "$writes" write-lib 1
    run write-raw-info-1-$cells "$writes" write-raw-info 1
    if [ $extra = 10000 ]; then
        for k in 10 100 1000 10000; do run cache-hit-$k "$writes" cache-hit $k; done
    fi
    unset VC7E_BENCH_PROGRAM
done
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
conf=$(total init-prescribed-conf)
awk -v l="$lib" -v p="$pre" -v c="$conf" 'BEGIN {
    printf "initialisation: library %d, prescribed alsa-lib calls %d: %.3f x\n", l, p, l / p
    printf "initialisation: library %d, prescribed calls + Jansson load of the configuration files %d: %.3f x (target at most 1.03)\n", l, c, l / c }'
echo
echo "== Scaling with the program size (instructions per initialisation / per write) =="
printf "%-8s %14s %14s %8s %10s %14s\n" cells init prescribed ratio write raw+info
for cells in 131 1131 10131; do
    sfx=-$cells
    [ $cells = 131 ] && sfx=
    printf "%-8s %14s %14s %8s %10s %14s\n" $cells "$(total init-lib$sfx)" "$(total init-prescribed$sfx)" \
        "$(awk -v a="$(total init-lib$sfx)" -v b="$(total init-prescribed$sfx)" 'BEGIN {printf "%.3f", a / b}')" \
        "$(total write-lib-1$sfx)" "$(total write-raw-info-1$sfx)"
done
echo "write-cache hit (20 bytes) with K entries, 10,131-cell program:"
for k in 10 100 1000 10000; do echo "  K=$k: $(total cache-hit-$k) instructions"; done
echo
awk -v o="$(own session)" -v t="$(total session)" 'BEGIN {
    printf "repeated session pass: %d instructions, the library and its support libraries %d (%.1f %%)\n", t, o, 100 * o / t }'
