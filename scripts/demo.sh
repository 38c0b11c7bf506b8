#!/usr/bin/env bash
# The demo: installs what is missing (as the test command does), builds the plug-in and the
# console, and runs a session on the emulated codec through c7ectl: initialise, init-done, an
# enhancement from the shipped configuration, EQ bands and gains, the tone, levels, the dump and
# the EQ plot, each step followed by what the library wrote to the card.
# Usage: scripts/demo.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
. scripts/jobs.sh
scripts/deps.sh

echo "== building the plug-in and the console in $build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Quiet unless something fails.
if ! { cmake -S . -B "$build" && cmake --build "$build" --target c7ectl -j"$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed" >&2
  exit 1
fi

console=("$build/tools/c7ectl" --level mic0=-24 --level mic0:processed=-27 --level mic1=-30
         --level out=-12 --level out:processed=-9 --headroom 4)
plot="$build/eq-response.svg"

# The library reads its configuration from its fixed path at init; when none is installed there,
# the console loads the copy in this tree after init and says so.
sources=(-f tools/demo/startup.c7e -f tools/demo/session.c7e -e "plot $plot; free")

echo "== demo session on the emulated codec (library log lines are prefixed 'c7e[severity]:')"
"${console[@]}" "${sources[@]}" 2>&1

if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert "$plot" -o "${plot%.svg}.png"
  echo "== EQ plot: $plot (and ${plot%.svg}.png)"
else
  echo "== EQ plot: $plot"
fi
