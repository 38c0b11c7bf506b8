#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time, starting from the seed corpus in fuzz/corpus/.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# A crash, leak or sanitizer report fails the run; the input is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config_fuzz slots_fuzz)

build=${VC7E_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mkdir -p "$build"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; exit 1; }

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
    seeds=fuzz/corpus/${target%_fuzz}
    work=$build/corpus/${target%_fuzz}
    mkdir -p "$work"
    dict=()
    [ -f "fuzz/${target%_fuzz}.dict" ] && dict=(-dict="fuzz/${target%_fuzz}.dict")
    echo "== $target: ${seconds}s"
    log=$build/artifacts/$target.log
    if "$build/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${dict[@]}" \
        "$work" "$seeds" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -2 || true
    else
        echo "!! $target failed; see $log"
        tail -40 "$log"
        status=1
    fi
done
exit $status
