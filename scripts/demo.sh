#!/usr/bin/env bash
# The demo: installs what is missing (as the test command does), builds the plug-in and the
# console, and runs a session on the emulated codec through c7ectl: initialise, init-done, an
# enhancement from the shipped configuration, EQ bands and gains, the tone, levels, the dump and
# the EQ plot: each command echoed with its arguments, the script's comments saying why, and
# under each command what it wrote to the card.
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

console=("$build/tools/c7ectl" --echo --writes --level mic0=-24 --level mic0:processed=-27 --level mic1=-30
         --level out=-12 --level out:processed=-9 --headroom 4)
plot="$build/eq-response.svg"

# The library reads its configuration from its fixed path at init; when none is installed there,
# the console loads the copy in this tree after init and says so.
sources=(-f tools/demo/startup.c7e -f tools/demo/session.c7e -e "plot $plot; free")

echo "== demo session on the emulated codec (library log lines are prefixed 'c7e[severity]:')"
"${console[@]}" "${sources[@]}" 2>&1

svg=$(realpath "$plot")
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert "$plot" -o "${plot%.svg}.png"
  echo "== EQ plot: $svg (and ${svg%.svg}.png); open it in a browser: file://$svg"
else
  echo "== EQ plot: $svg; open it in a browser: file://$svg"
fi
echo "== the tuning page: $build/tools/c7ectl serve --config conf/c7e.json, then open"
echo "   http://127.0.0.1:8077/ (the same card, its EQ curves, meters and enhancements; Ctrl-C ends)"
