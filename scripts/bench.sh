#!/usr/bin/env bash
# Builds a Release tree with the benchmarks, runs them and the access-count and memory report on
# the emulated codec, and prints every figure with its ratio against its limit.
# Usage: scripts/bench.sh [build-dir] [extra Google Benchmark options...]
#   VC7E_BENCH_REPETITIONS (default 5): runs of each benchmark; the medians are compared.
#   VC7E_BENCH_OPERATIONS (default 100000): requests of the memory growth run.
#   VC7E_BENCH_SPLIT_RUNS (default 1000): initialisations of each side in the split.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
[[ $# -gt 0 ]] && shift
repetitions=${VC7E_BENCH_REPETITIONS:-5}
operations=${VC7E_BENCH_OPERATIONS:-100000}

. "$root/scripts/jobs.sh"
"$root/scripts/deps.sh" libbenchmark-dev python3 valgrind

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVC7E_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target vc7e_bench vc7e_bench_report vc7e_bench_callgrind \
  vc7e_bench_init_split vc7e_bench_call_timer -j"$jobs" >/dev/null

# Every figure with the emulator's own ALSA configuration alone (a few lines: parsing is nearly
# free), and with alsa-lib's stock configuration in front of it. Then as a board runs: the stock
# configuration and the shipped c7e.json installed at the library's path (bench/board.sh: a
# private mount namespace), every figure again; and the initialisation once more with glibc's
# syslog sending to a daemon's socket instead of the benchmarks' log sink.
emu_conf=$build/emu/asound.conf
stock_conf=/usr/share/alsa/alsa.conf
configurations=("emulator:$emu_conf")
if [ -f "$stock_conf" ]; then
  configurations+=("stock:$stock_conf:$emu_conf")
  if [[ ${VC7E_BENCH_BOARD:-1} == 1 ]]; then
    configurations+=("board:$stock_conf:$emu_conf" "board-syslog:$stock_conf:$emu_conf")
  fi
fi
for configuration in "${configurations[@]}"; do
export ALSA_CONFIG_PATH=${configuration#*:}
label=${configuration%%:*}
export VC7E_BENCH_LABEL=$label
run=()
filter=()
case $label in
board) run=("$root/bench/board.sh") ;;
board-syslog)
  run=("$root/bench/board.sh" --syslog env VC7E_BENCH_SYSLOG=1)
  filter=(--benchmark_filter='BM_Init') ;;
esac
echo
echo "######## Configuration $label: ALSA_CONFIG_PATH=$ALSA_CONFIG_PATH"
case $label in
board) echo "(conf/c7e.json installed at the library's path)" ;;
board-syslog) echo "(conf/c7e.json installed; glibc's syslog to a daemon's socket: initialisation only)" ;;
esac
json=$build/bench/results-$label.json
echo "== Benchmarks ($repetitions runs each; medians compared) =="
"${run[@]}" "$build/bench/vc7e_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json "${filter[@]}" "$@"

echo
python3 - "$json" <<'EOF'
import json, sys

try:
    runs = json.load(open(sys.argv[1]))["benchmarks"]
except (OSError, ValueError, KeyError):
    sys.exit("no benchmark results in " + sys.argv[1])
median = {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}
if not median:  # a single repetition reports no aggregates
    median = {b["run_name"]: b for b in runs if b.get("run_type") == "iteration"}

def t(name):
    b = median.get(name)
    if b is None:
        return None
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale  # ns

def ratio(a, b):
    return "n/a" if a is None or b is None or b == 0 else "%.2f" % (a / b)

def us(ns):
    return "n/a" if ns is None else "%.1f us" % (ns / 1e3)

def c(name, counter):
    b = median.get(name)
    return None if b is None else b.get(counter)

print("== Write path: one byte control (ns per write; uncached and raw timed alternately) ==")
print("%-24s %6s %9s %9s %9s %9s %12s" % ("cell", "hit", "uncached", "raw", "raw+info",
                                          "unc/raw", "unc/raw+info"))
for i, label in enumerate(["4 bytes (mixing word)", "20 bytes (biquad)", "220 bytes (tone bank)"]):
    name = "BM_WritePaired/%d/manual_time" % i
    hit, lib = t("BM_WriteCacheHit/%d" % i), c(name, "lib_ns")
    raw, info = c(name, "raw_ns"), c(name, "raw_info_ns")
    if None in (hit, lib, raw, info):
        continue
    print("%-24s %6.0f %9.0f %9.0f %9.0f %9s %12s" % (label, hit, lib, raw, info,
                                                     ratio(lib, raw), ratio(lib, info)))

print()
print("== Initialisation (virtual clock; per initialisation, all variants timed alternately) ==")
parse = (t("BM_ConfigParse") or 0.0) / 1e3
handle = (t("BM_HandleOpenLoad/0") or 0.0) / 1e3
kept = (t("BM_HandleOpenLoad/1") or 0.0) / 1e3
print("one handle's open + load + close, configuration released: %.1f us (kept: %.1f us)" %
      (handle, kept))
print("configuration parse (Jansson):                             %.1f us" % parse)
for arg, label in ((0, "init slot"), (1, "init + init-done")):
    name = "BM_InitPaired/%d/manual_time" % arg
    lib, raw = c(name, "lib_us"), c(name, "raw_us")
    info, pre = c(name, "raw_info_us"), c(name, "prescribed_us")
    pre_conf = c(name, "prescribed_conf_us")
    if None in (lib, raw, info, pre, pre_conf):
        continue
    print("%s: library %.1f us against raw writes %.1f us: ratio %s (target at most 1.5)" %
          (label, lib, raw, ratio(lib, raw)))
    print("  where the time goes, from the raw writes up:")
    print("    raw element writes and reads on one handle         %8.1f us" % raw)
    print("    + element info query with every access             %8.1f us" % (info - raw))
    print("    + simple-mixer sessions for enumerated controls    %8.1f us" % (pre - info))
    print("    (prescribed calls, from a freshly loaded module     %8.1f us)" % pre)
    print("    + Jansson's load of the configuration files        %8.1f us" % (pre_conf - pre))
    print("    + the library's own work                           %8.1f us" % (lib - pre_conf))
    print("  library / prescribed alsa-lib calls (cold against cold):  %s" % ratio(lib, pre))
    print("  library / (prescribed calls + Jansson's load of the files): %s (target at most 1.03)" %
          ratio(lib, pre_conf))
    events = [e for e in ("instructions", "cycles", "branch_misses", "icache_misses",
                          "page_faults") if c(name, "lib_" + e) is not None]
    for e in events:
        print("  %-14s per initialisation: library %10.0f, prescribed + files %10.0f" %
              (e, c(name, "lib_" + e), c(name, "prescribed_conf_" + e)))

print()
print("== Repeated identical requests after settling (median) ==")
for name, b in sorted(median.items(), key=lambda kv: int(kv[0].split("/")[1])
                      if kv[0].startswith("BM_RepeatedRequest/") else -1):
    if not name.startswith("BM_RepeatedRequest/"):
        continue
    print("  %-30s %9.0f ns  %5.2f writes  %5.2f accesses  %5.2f messages per request" %
          (b.get("label", name), t(name), b.get("writes_per_op", 0.0),
           b.get("accesses_per_op", 0.0), b.get("messages_per_op", 0.0)))
EOF

# The timed initialisation once more, the library and its limit alternating in turn, and split
# (call timer preloaded) into the time inside alsa-lib's and Jansson's calls and outside them.
echo
echo "== Initialisation split (vc7e_bench_init_split, cold against cold, alternating) =="
"${run[@]}" env LD_PRELOAD="$build/bench/libvc7e_bench_call_timer.so" \
  "$build/bench/vc7e_bench_init_split" "${VC7E_BENCH_SPLIT_RUNS:-1000}"

[[ $label == board-syslog ]] && continue
echo
"${run[@]}" "$build/bench/vc7e_bench_report" "$operations"

if command -v valgrind >/dev/null; then
  echo
  "${run[@]}" "$root/bench/callgrind.sh" "$build" | sed -n '/== Instruction ratios/,$p'
  echo "(per-object splits: $build/bench/callgrind-$label/*.split)"
fi
done

so=$(readlink -f "$build/src/libvantrel_c7e.so")
stripped=$(mktemp)
strip -o "$stripped" "$so"
echo "  sections (size): $(size "$so" | awk 'NR == 2 {print "text " $1 ", data " $2 ", bss " $3}')"
echo "  stripped: $(stat -c %s "$stripped") bytes"
rm -f "$stripped"
