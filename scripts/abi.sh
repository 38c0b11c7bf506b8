#!/usr/bin/env bash
# Compares the exported ABI of the built plug-in with the baseline kept in abi/, and fails on any
# change (a removed or changed function, variable or type, and also an added one: growing the
# interface is a decision, taken by regenerating the baseline in the same commit).
#
# Usage: scripts/abi.sh [--update] [build-dir]     (build-dir defaults to "build")
#   --update   write the baseline from the build instead of comparing
# The build must carry debug information (the default RelWithDebInfo does).
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
if [[ "${1:-}" == "--update" ]]; then
  update=1
  shift
fi
build=${1:-build}

lib="$build/src/libvantrel_c7e.so.0"
if [[ ! -e "$lib" ]]; then
  echo "abi: $lib not found; build the plug-in first" >&2
  exit 2
fi
if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "abi: abidw/abidiff missing; install the Debian package abigail-tools" >&2
    exit 2
  fi
  echo "abi: installing abigail-tools"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends abigail-tools >/dev/null
fi

# One baseline per target architecture: sizes and alignments are part of the ABI.
machine=$(readelf -h "$lib" | sed -n 's/^ *Machine: *//p')
case "$machine" in
  *X86-64*) arch=x86_64 ;;
  *AArch64*) arch=aarch64 ;;
  *) echo "abi: no baseline for machine '$machine'" >&2; exit 2 ;;
esac
baseline="abi/libvantrel_c7e.so.0.$arch.abi"

# Only what the public headers declare is the interface; locations and paths are left out so
# that the baseline does not depend on where the tree was built.
headers=(--headers-dir "$PWD/include/vantrel_c7e"
         --headers-dir "$PWD/platform/vantrel_common/include/vantrel")
current=$(mktemp --suffix=.abi)
trap 'rm -f "$current"' EXIT
if ! readelf -S "$lib" | grep -q '\.debug_info'; then
  echo "abi: $lib has no debug information; build with RelWithDebInfo or Debug" >&2
  exit 2
fi
abidw "${headers[@]}" --drop-private-types --no-show-locs --no-corpus-path \
      --no-comp-dir-path --out-file "$current" "$lib"
# Translation units are named by their source paths: keep them relative to the tree.
sed -i "s|path='$PWD/|path='|g" "$current"

if [[ $update -eq 1 ]]; then
  mkdir -p abi
  install -m 644 "$current" "$baseline"
  echo "abi: baseline $baseline written"
  exit 0
fi
if [[ ! -f "$baseline" ]]; then
  echo "abi: no baseline $baseline; create it with scripts/abi.sh --update $build" >&2
  exit 1
fi

set +e
abidiff "$baseline" "$current"
status=$?
set -e
if [[ $status -ne 0 ]]; then
  echo "abi: the exported ABI differs from $baseline (abidiff status $status)." >&2
  echo "abi: if the change is intended, run scripts/abi.sh --update $build" \
       "and commit the baseline." >&2
  exit 1
fi
echo "abi: exported ABI matches $baseline"
