#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The kernel stage of the test run: the kernel suite (tests/vm/kernel_suite.sh) in an AArch64
# VM on the cross build and in an x86_64 VM on the native build, both at once, each on the
# kernel card C7E that c7e-kcard fills with the DSP program's cells.
#
# Usage: scripts/vm-test.sh [aarch64|x86_64...]     (default: both)
#   Needs the build trees: build-aarch64 (scripts/cross.sh) and build (the native build).
#   VC7E_VM_TIMEOUT: the hard timeout of each VM in seconds (default 600).
set -euo pipefail
cd "$(dirname "$0")/.."

arches=("${@:-aarch64}")
[[ $# -eq 0 ]] && arches=(aarch64 x86_64)
timeout_s=${VC7E_VM_TIMEOUT:-600}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The VMs start at once: their host tools are installed first, in one apt run, so that two
# installs never race for apt's lock.
host_tools=(cpio kmod xz-utils)
for arch in "${arches[@]}"; do
  case $arch in
    aarch64) host_tools+=(qemu-system-arm) ;;
    x86_64) host_tools+=(qemu-system-x86) ;;
  esac
done
scripts/deps.sh "${host_tools[@]}"

pids=()
for arch in "${arches[@]}"; do
  case $arch in
    aarch64) build=build-aarch64 ;;
    x86_64) build=build ;;
    *) echo "vm-test: unknown architecture '$arch'" >&2; exit 2 ;;
  esac
  for f in tools/c7ectl tools/kcard/c7e-kcard tests/c7ectl/c7ectl_session_tests \
           tests/e2e/e2e_tests tests/reliability/reliability_card_session_test; do
    [[ -x $build/$f ]] || { echo "vm-test: $build/$f is missing: build $build first" >&2; exit 1; }
  done
  VC7E_VM_BUILD=$build scripts/vm.sh -t "$timeout_s" "$arch" \
    "VC7E_VM_MAKE_CARD='$build/tools/kcard/c7e-kcard add' sh tests/vm/kernel_suite.sh $build" \
    >"$logs/$arch.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!arches[@]}"; do
  if wait "${pids[$i]}"; then rc=0; else rc=$?; fi
  echo "== vm-test: ${arches[$i]} (exit $rc)"
  # Passing cases are counted in the closing line; everything else is shown.
  grep -v '^PASS ' "$logs/${arches[$i]}.log" || true
  [[ $rc -eq 0 ]] || status=1
done
exit $status
