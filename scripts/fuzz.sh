#!/usr/bin/env bash
# Builds the fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer and runs them side
# by side for a bounded time, starting from the seed corpus in fuzz/corpus/:
#   - config_fuzz and slots_fuzz (libFuzzer, clang, build-fuzz/), each in libFuzzer's fork mode
#     with several jobs; every slots_fuzz input starts from a fresh initialisation;
#   - slots_afl (AFL++, afl-clang-fast, build-afl/): the same slot inputs, each run in a fresh
#     copy of the process taken after one initialisation (a deferred fork server), several
#     afl-fuzz instances sharing one output directory.
# The default jobs (2 + 8 + 5) fill this 15-core machine, and CI runs nothing else during the
# stage. The AFL++ tree builds while the libFuzzer targets run, and its instances end with them.
#   scripts/fuzz.sh [seconds, default 110] [target...]   (targets: config_fuzz slots_fuzz slots_afl)
#   VC7E_FUZZ_JOBS_CONFIG (default 2), VC7E_FUZZ_JOBS_SLOTS (default 8),
#   VC7E_FUZZ_JOBS_AFL (default 5): jobs per target.
#   scripts/fuzz.sh 3600 runs an hour: the same targets and corpora, libFuzzer's corpus kept in
#   build-fuzz/corpus/ for the next run, AFL++'s queue in build-afl/out/.
# A crash, leak or sanitizer report fails the run; the input is left in build-fuzz/artifacts/
# (libFuzzer) or build-afl/out/*/crashes/ (AFL++, each replayed here by `build-afl/slots_afl FILE`).
# Rates are executions per second of wall time and job, to three significant figures.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-110}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config_fuzz slots_fuzz slots_afl)

scripts/deps.sh clang libclang-rt-14-dev afl++

build=${VC7E_FUZZ_BUILD:-build-fuzz}
. scripts/jobs.sh
build_jobs=$jobs
afl_build=${VC7E_AFL_BUILD:-build-afl}
libfuzzer_targets=()
afl=0
for target in "${targets[@]}"; do
    case $target in
    slots_afl) afl=1 ;;
    *) libfuzzer_targets+=("$target") ;;
    esac
done

# The libFuzzer tree builds first with the whole machine and its targets start at once; the
# AFL++ tree builds while they run, and its instances fuzz until the same end. The stage takes
# as long as it did with libFuzzer alone.
if [ ${#libfuzzer_targets[@]} -gt 0 ]; then
    mkdir -p "$build"
    (CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        cmake --build "$build" -j"$build_jobs" --target "${libfuzzer_targets[@]}") \
        >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
fi

mkdir -p "$build/artifacts"
lsan_options=suppressions=$PWD/fuzz/lsan.supp

jobs_of() {
    case $1 in
    config_fuzz) echo "${VC7E_FUZZ_JOBS_CONFIG:-2}" ;;
    slots_fuzz) echo "${VC7E_FUZZ_JOBS_SLOTS:-8}" ;;
    slots_afl) echo "${VC7E_FUZZ_JOBS_AFL:-5}" ;;
    *) echo 1 ;;
    esac
}

now() { date +%s.%N; }
# calc EXPRESSION: floating-point arithmetic of the shell's numbers.
calc() { awk -v OFMT=%.6f "BEGIN { print $1 }"; }
started=$(now)
deadline=$(calc "$started + $seconds")

pids=()
for target in "${libfuzzer_targets[@]}"; do
    seeds=fuzz/corpus/${target%_fuzz}
    work=$build/corpus/${target%_fuzz}
    mkdir -p "$work"
    dict=()
    [ -f "fuzz/${target%_fuzz}.dict" ] && dict=(-dict="fuzz/${target%_fuzz}.dict")
    jobs=$(jobs_of "$target")
    echo "== $target (libFuzzer): ${seconds}s, $jobs jobs"
    log=$build/artifacts/$target.log
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=$lsan_options \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/$target" -fork="$jobs" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${dict[@]}" \
        "$work" "$seeds" >"$log" 2>&1 &
    pids+=("$!")
done

# AFL++: one main instance and secondaries, no screen, no CPU binding (the machine is shared
# with other builds), no core-dump or CPU-governor checks (a CI container sets neither).
# AddressSanitizer keeps no allocation stacks (malloc_context_size=0): they made every copy of
# the process dearer and a finding replays with them; leaks are libFuzzer's to report.
afl_out=$afl_build/out
afl_pids=()
afl_seconds=$seconds
if [ $afl = 1 ]; then
    mkdir -p "$afl_build"
    (CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S fuzz -B "$afl_build" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC7E_FUZZ_ENGINE=afl &&
        cmake --build "$afl_build" -j"$build_jobs" --target slots_afl) >"$afl_build/build.log" 2>&1 ||
        { tail -40 "$afl_build/build.log"; exit 1; }
    afl_seconds=$(calc "int($deadline - $(now))")
    [ "${afl_seconds:-0}" -ge 10 ] || afl_seconds=10
    rm -rf "$afl_out"
    jobs=$(jobs_of slots_afl)
    echo "== slots_afl (AFL++): ${afl_seconds}s, $jobs instances"
    for ((i = 0; i < jobs; ++i)); do
        role=(-S "s$i")
        [ "$i" = 0 ] && role=(-M m0)
        AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
        AFL_QUIET=1 \
        ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_context_size=0 \
        UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0:print_stacktrace=0 \
            timeout $((afl_seconds + 120)) afl-fuzz "${role[@]}" -i fuzz/corpus/slots \
            -o "$afl_out" -m none -t 2000 -V "$afl_seconds" -- "$afl_build/slots_afl" \
            >"$afl_build/afl-$i.log" 2>&1 &
        afl_pids+=("$!")
    done
fi

status=0
for i in "${!libfuzzer_targets[@]}"; do
    target=${libfuzzer_targets[$i]}
    log=$build/artifacts/$target.log
    if wait "${pids[$i]}"; then
        elapsed=$(calc "$(now) - $started")
        # Fork mode's progress lines count the executions of every job: "#N: cov: ...".
        last=$(grep -E '^#[0-9]+:' "$log" | tail -1 || true)
        execs=${last%%:*}
        execs=${execs#\#}
        rate=$(calc "sprintf(\"%.3g\", ${execs:-0} / $elapsed / $(jobs_of "$target"))")
        printf '%s: %s executions in %.0fs, %s per second and job (%s)\n' \
            "$target" "$execs" "$elapsed" "$rate" "${last#*: }"
    else
        echo "!! $target failed; see $log"
        tail -40 "$log"
        status=1
    fi
done

if [ $afl = 1 ]; then
    for i in "${!afl_pids[@]}"; do
        wait "${afl_pids[$i]}" ||
            { echo "!! slots_afl instance $i failed; see $afl_build/afl-$i.log";
              tail -20 "$afl_build/afl-$i.log"; status=1; }
    done
    # Each instance's own count and fuzzing time (fuzzer_stats): the rate per core.
    total=0
    rates=()
    for stats in "$afl_out"/*/fuzzer_stats; do
        [ -f "$stats" ] || continue
        execs=$(awk -F': *' '/^execs_done/ {print $2}' "$stats")
        run=$(awk -F': *' '/^run_time/ {print $2}' "$stats")
        total=$((total + execs))
        rates+=("$(calc "sprintf(\"%.3g\", $execs / ($run + 0.000001))")")
    done
    echo "slots_afl: $total executions in ${afl_seconds}s, per instance ${rates[*]} per second"
    crashes=()
    while IFS= read -r -d '' f; do crashes+=("$f"); done \
        < <(find "$afl_out" -path '*/crashes/id:*' -print0 2>/dev/null)
    for f in "${crashes[@]}"; do
        echo "!! slots_afl found $f; its replay alone:"
        ASAN_OPTIONS=abort_on_error=1:detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "$afl_build/slots_afl" "$f" 2>&1 | tail -30 || true
        status=1
    done
fi
exit $status
