#!/usr/bin/env bash
# valgrind memcheck over the end-to-end session and the reliability suites (the fault sweeps and
# the program variants thinned to every VC7E_SWEEP_STRIDE-th case, default 2; the card sweep to
# one error code per fault count): no invalid access,
# no definite or indirect leak. Builds natively (no sanitizers) in build-valgrind/.
#   scripts/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-valgrind
. scripts/jobs.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target e2e_tests reliability_fault_sweep_test \
    reliability_unplug_test reliability_null_args_test reliability_fuzz_replay_test \
    reliability_mended_faults_test reliability_non_finite_test reliability_special_files_test \
    reliability_program_variants_test reliability_card_sweep_test reliability_card_records_test >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

export ALSA_CONFIG_PATH=$PWD/$build/emu/asound.conf
export VC7E_SWEEP_STRIDE=${VC7E_SWEEP_STRIDE:-2}
memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect
          --suppressions=tests/reliability/valgrind.supp)

# The runs go side by side, up to the job count, the longest first; each reports when all end.
rm -f "$build"/valgrind-*.result
names=()
run() {
    local name=$1
    shift
    (
        start=$SECONDS
        if "${memcheck[@]}" "$@" >"$build/valgrind-$name.log" 2>&1; then
            echo "ok   $name ($((SECONDS - start)) s)"
        else
            echo "FAIL $name ($((SECONDS - start)) s); see $build/valgrind-$name.log"
        fi >"$build/valgrind-$name.result"
    ) &
    names+=("$name")
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
}

tests=$build/tests
# The card sweep's 32 cases would take most of the stage: one code per fault count, every
# VC7E_SWEEP_STRIDE-th access (the native suite runs all of them).
run card_sweep "$tests/reliability/reliability_card_sweep_test" \
    --gtest_filter='*/EIO_x2:*/ENODEV_x1:*/EBUSY_x3:*/EAGAIN_x16'
run fault_sweep "$tests/reliability/reliability_fault_sweep_test"
run program_variants "$tests/reliability/reliability_program_variants_test"
run unplug "$tests/reliability/reliability_unplug_test"
run null_args "$tests/reliability/reliability_null_args_test"
run e2e_session "$tests/e2e/e2e_tests" --gtest_filter='*FullSession*:*FreeReleases*:*VersionMismatch*'
run non_finite "$tests/reliability/reliability_non_finite_test"
run fuzz_replay "$tests/reliability/reliability_fuzz_replay_test"
run special_files "$tests/reliability/reliability_special_files_test"
run card_records "$tests/reliability/reliability_card_records_test"
run mended_faults "$tests/reliability/reliability_mended_faults_test"
wait

status=0
for name in "${names[@]}"; do
    result=$(cat "$build/valgrind-$name.result" 2>/dev/null || echo "FAIL $name: no result")
    echo "$result"
    if [[ $result != ok* ]]; then
        tail -40 "$build/valgrind-$name.log"
        status=1
    fi
done
exit $status
