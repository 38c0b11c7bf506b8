#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark's initialisation and write-path ratios (library against raw alsa-lib calls on
# the same card) inside the AArch64 VM, on the emulated codec and on the kernel card C7E, in
# one boot. Builds a Release cross tree with the benchmarks (build-aarch64-bench), runs
# vc7e_bench there for each card and prints the medians side by side.
# Usage: scripts/bench-vm.sh     (after scripts/cross.sh, whose GoogleTest for the target it uses)
#   VC7E_BENCH_REPETITIONS (default 5), VC7E_BENCH_MIN_TIME (default 0.5 s per run).
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${VC7E_BENCH_REPETITIONS:-5}
min_time=${VC7E_BENCH_MIN_TIME:-0.5}
build=build-aarch64-bench
gtest=$PWD/build-aarch64/googletest
[[ -f $gtest/lib/cmake/GTest/GTestConfig.cmake ]] ||
  { echo "bench-vm: run scripts/cross.sh first (GoogleTest for the target)" >&2; exit 1; }
scripts/deps.sh libbenchmark-dev:arm64 python3
. scripts/jobs.sh

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DVC7E_BUILD_BENCH=ON -DCMAKE_PREFIX_PATH="$gtest" \
      -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
cmake --build "$build" --target vc7e_bench c7e-kcard -j"$jobs" >/dev/null

run=""
for card in emu C7E; do
  run="$run VC7E_BENCH_CARD=$card $build/bench/vc7e_bench --benchmark_filter=Paired \
    --benchmark_min_time=$min_time --benchmark_repetitions=$repetitions \
    --benchmark_report_aggregates_only=true --benchmark_out=$build/bench/vm-$card.json \
    --benchmark_out_format=json >/dev/null || exit 1;"
done
VC7E_VM_BUILD=$build scripts/vm.sh -t 900 aarch64 \
  "$build/tools/kcard/c7e-kcard add >/dev/null || exit 1; $run"

python3 - "$build/bench/vm-emu.json" "$build/bench/vm-C7E.json" <<'PY'
import json, sys

def medians(path):
    runs = json.load(open(path))["benchmarks"]
    return {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}

emu, kernel = medians(sys.argv[1]), medians(sys.argv[2])
rows = [
    ("BM_InitPaired/0/manual_time", "init", "lib_us",
     ["lib_over_raw", "lib_over_prescribed", "lib_over_prescribed_conf"]),
    ("BM_InitPaired/1/manual_time", "init + init-done", "lib_us",
     ["lib_over_raw", "lib_over_prescribed", "lib_over_prescribed_conf"]),
    ("BM_WritePaired/0/manual_time", "write, 4 bytes", "lib_ns",
     ["lib_over_raw", "lib_over_raw_info"]),
    ("BM_WritePaired/1/manual_time", "write, 20 bytes", "lib_ns",
     ["lib_over_raw", "lib_over_raw_info"]),
    ("BM_WritePaired/2/manual_time", "write, 220 bytes", "lib_ns",
     ["lib_over_raw", "lib_over_raw_info"]),
]
print("%-18s %-24s %14s %14s" % ("", "ratio", "emulated codec", "kernel card"))
for name, label, unit, ratios in rows:
    e, k = emu.get(name), kernel.get(name)
    if e is None or k is None:
        sys.exit("bench-vm: no result for " + name)
    unit_label = "library, " + ("us" if unit == "lib_us" else "ns")
    print("%-18s %-24s %14.0f %14.0f" % (label, unit_label, e[unit], k[unit]))
    for r in ratios:
        print("%-18s %-24s %14.2f %14.2f" % ("", r, e[r], k[r]))
PY
