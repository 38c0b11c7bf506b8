# Sourced by the scripts that build or run tests in parallel: the job count is VC7E_JOBS, or
# the number of CPUs when it is unset or empty (a shared machine sets it lower).
jobs=${VC7E_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "${0##*/}: VC7E_JOBS must be a number of jobs (1 or more), not '$jobs'" >&2
  exit 2
fi
