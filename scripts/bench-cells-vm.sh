#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What one cell request of c7ectl costs beside amixer on the kernel card C7E inside the VM
# (made there by c7e-kcard add): the measures of bench/cell_requests.py, which needs Python,
# timed instead by a small C timer (bench/run_timer.c) under the VM's busybox: one write per
# process (controls set against amixer cset), a batch of writes in one process (-f - against
# amixer -s), and `controls` of the whole card against its size. Prints the ratios and whether
# they meet the console's limits (the same as cell_requests.py's).
#
# Usage: scripts/bench-cells-vm.sh [x86_64|aarch64]   (default x86_64)
#   x86_64 uses the native build tree (build/, built), aarch64 the cross one (build-aarch64/,
#   scripts/cross.sh). VC7E_BENCH_RUNS: runs per measure (default 41), VC7E_BENCH_BATCH: writes
#   in the batch (default 200).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-x86_64}
case $arch in
  x86_64) build=$PWD/build; cc=cc ;;
  aarch64) build=$PWD/build-aarch64; cc=aarch64-linux-gnu-gcc ;;
  *) echo "usage: scripts/bench-cells-vm.sh [x86_64|aarch64]" >&2; exit 2 ;;
esac
runs=${VC7E_BENCH_RUNS:-41}
batch=${VC7E_BENCH_BATCH:-200}
[[ -x $build/tools/c7ectl && -x $build/tools/kcard/c7e-kcard ]] ||
  { echo "bench-cells-vm: build the console and c7e-kcard in $build first" >&2; exit 1; }

# Everything the VM runs lives in the build tree, which it sees at the same path.
work=$build/bench/cells-vm
rm -rf "$work"
mkdir -p "$work"
"$cc" -O2 -Wall -Wextra -Werror -o "$work/run_timer" bench/run_timer.c

cell=Gain1940AlgNS6
# Two 5.23 words written in turn, so that every write changes the cell: -6 dB and 0 dB.
raw=("0x00,0x40,0x26,0xE7" "0x00,0x80,0x00,0x00")
decoded=(-6dB 0dB)
for ((i = 0; i < batch; i++)); do
  echo "controls set $cell ${decoded[i % 2]}" >>"$work/script.c7e"
  echo "cset name=$cell ${raw[i % 2]}" >>"$work/amixer.batch"
done
# The C7E program with more cells: its own, then plain gain cells.
sizes=(131 1131 5131)
base=emu/programs/c7e.program
own=$(awk '$1 ~ /^(bytes|integer|boolean|enumerated)$/ {n++} END {print n}' "$base")
for size in "${sizes[@]}"; do
  { cat "$base"
    for ((i = 0; i < size - own; i++)); do echo "bytes \"BenchGain$i\" 4 = 00800000"; done
  } >"$work/c7e-$size.program"
done

c7ectl="$build/tools/c7ectl --card C7E"
amixer="amixer -q -D hw:C7E"
timer=$work/run_timer
kcard=$build/tools/kcard/c7e-kcard
cat >"$work/inside.sh" <<SH
set -e
$kcard add >/dev/null
echo "one_c7ectl \$($timer $runs -- $c7ectl controls set $cell ${decoded[0]} -- $c7ectl controls set $cell ${decoded[1]})"
echo "one_amixer \$($timer $runs -- $amixer cset name=$cell ${raw[0]} -- $amixer cset name=$cell ${raw[1]})"
echo "batch_c7ectl \$($timer $((runs / 4 > 5 ? runs / 4 : 5)) -i $work/script.c7e -- $c7ectl -f -)"
echo "batch_amixer \$($timer $((runs / 4 > 5 ? runs / 4 : 5)) -i $work/amixer.batch -- amixer -D hw:C7E -s)"
$kcard remove >/dev/null
for size in ${sizes[*]}; do
  $kcard add $work/c7e-\$size.program >/dev/null
  echo "controls_\$size \$($timer $((runs / 8 > 5 ? runs / 8 : 5)) -- $c7ectl controls)"
  $kcard remove $work/c7e-\$size.program >/dev/null
done
SH

VC7E_VM_BUILD=$build scripts/vm.sh -t 1500 "$arch" "sh $work/inside.sh" | tee "$work/figures.txt"

awk -v batch="$batch" -v arch="$arch" '
  NF == 2 && $1 ~ /^(one|batch|controls)_/ { t[$1] = $2; if ($1 ~ /^controls_/) sizes[++n] = substr($1, 10) }
  function verdict(name, ratio, limit) {
    if (ratio > limit) over = over " " name
    return sprintf("%.2fx (limit %.1fx) %s", ratio, limit, ratio <= limit ? "ok" : "OVER")
  }
  END {
    if (!("one_c7ectl" in t) || !("batch_amixer" in t) || n < 3) { print "bench-cells-vm: no figures"; exit 1 }
    printf "cell requests on the kernel card hw:C7E in the %s VM, medians\n", arch
    printf "one write a process: c7ectl %.2f ms, amixer cset %.2f ms: %s\n", t["one_c7ectl"],
           t["one_amixer"], verdict("one write", t["one_c7ectl"] / t["one_amixer"], 1.3)
    printf "%d writes in one process: c7ectl -f - %.2f ms, amixer -s %.2f ms: %s; each write after the first %.3f ms against %.3f ms\n",
           batch, t["batch_c7ectl"], t["batch_amixer"], verdict("batch", t["batch_c7ectl"] / t["batch_amixer"], 2.0),
           (t["batch_c7ectl"] - t["one_c7ectl"]) / (batch - 1), (t["batch_amixer"] - t["one_amixer"]) / (batch - 1)
    for (i = 1; i <= n; i++) printf "controls of %d cells: %.1f ms\n", sizes[i], t["controls_" sizes[i]]
    small = (t["controls_" sizes[2]] - t["controls_" sizes[1]]) / (sizes[2] - sizes[1])
    large = (t["controls_" sizes[3]] - t["controls_" sizes[2]]) / (sizes[3] - sizes[2])
    printf "controls a cell more: %.2f us at %d..%d cells, %.2f us at %d..%d: %s\n", small * 1e3, sizes[1],
           sizes[2], large * 1e3, sizes[2], sizes[3], verdict("controls", large / small, 1.5)
    if (over != "") { print "OVER its limit:" over; exit 1 }
  }' <(tr -d '\r' <"$work/figures.txt")
