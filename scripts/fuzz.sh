#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs them side by side for a bounded time, starting from the seed corpus in
# fuzz/corpus/, each in libFuzzer's fork mode with several jobs (config_fuzz makes about 1000
# executions per second and job, slots_fuzz 150 to 290: each of its inputs starts from a fresh
# initialisation). In the default time each makes over 10^5 executions on this 15-core machine:
# 2 + 13 jobs fill it, and CI runs nothing else during this stage.
#   scripts/fuzz.sh [seconds, default 110] [target...]
#   VC7E_FUZZ_JOBS_CONFIG (default 2), VC7E_FUZZ_JOBS_SLOTS (default 13): jobs per target.
#   scripts/fuzz.sh 3600 runs an hour: the same targets and corpora, the corpus kept in
#   build-fuzz/corpus/ for the next run.
# A crash, leak or sanitizer report fails the run; the input is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-110}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config_fuzz slots_fuzz)

build=${VC7E_FUZZ_BUILD:-build-fuzz}
. scripts/jobs.sh
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mkdir -p "$build"
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; exit 1; }

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

jobs_of() {
    case $1 in
    config_fuzz) echo "${VC7E_FUZZ_JOBS_CONFIG:-2}" ;;
    slots_fuzz) echo "${VC7E_FUZZ_JOBS_SLOTS:-13}" ;;
    *) echo 1 ;;
    esac
}

pids=()
for target in "${targets[@]}"; do
    seeds=fuzz/corpus/${target%_fuzz}
    work=$build/corpus/${target%_fuzz}
    mkdir -p "$work"
    dict=()
    [ -f "fuzz/${target%_fuzz}.dict" ] && dict=(-dict="fuzz/${target%_fuzz}.dict")
    jobs=$(jobs_of "$target")
    echo "== $target: ${seconds}s, $jobs jobs"
    log=$build/artifacts/$target.log
    "$build/$target" -fork="$jobs" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${dict[@]}" \
        "$work" "$seeds" >"$log" 2>&1 &
    pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=$build/artifacts/$target.log
    if wait "${pids[$i]}"; then
        # Fork mode's progress lines count the executions of every job: "#N: cov: ...".
        last=$(grep -E '^#[0-9]+:' "$log" | tail -1 || true)
        execs=${last%%:*}
        echo "$target: ${execs#\#} executions in ${seconds}s (${last#*: })"
    else
        echo "!! $target failed; see $log"
        tail -40 "$log"
        status=1
    fi
done
exit $status
