#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The job count is set in one place: scripts/jobs.sh reads VC7E_JOBS (default the number of
# CPUs). Every other script that builds or tests in parallel sources it, and none counts the
# CPUs itself, so that VC7E_JOBS=4 holds for the whole run.
# Usage: scripts_jobs_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
status=0
for f in scripts/* bench/*.sh fuzz/*.sh tests/vm/*.sh; do
  [[ -f $f && $f != scripts/jobs.sh ]] || continue
  # Comments may say what the default is; code may not compute it.
  code=$(sed 's/^[[:space:]]*#.*//' "$f")
  if grep -nE '\bnproc\b|_NPROCESSORS_ONLN|cpu_count' <<<"$code"; then
    echo "FAIL $f counts the CPUs itself: source scripts/jobs.sh and use \$jobs"
    status=1
  fi
  if grep -qE '(cmake --build|ctest|make|ninja)\b.*-j|--parallel|parallel=' <<<"$code" &&
     ! grep -qE '^\s*\. .*scripts/jobs\.sh' <<<"$code"; then
    echo "FAIL $f runs jobs in parallel without scripts/jobs.sh"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "every script takes its job count from scripts/jobs.sh (VC7E_JOBS)"
exit $status
