#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command as on a board: the repository's shipped configuration (conf/c7e.json) installed
# at the library's default path, and with --syslog a syslog daemon's socket at /dev/log, so that
# glibc's syslog (the library's log path) connects once and sends each message. Both live in a
# private mount namespace (an overlay over /usr and /dev): the host is left untouched.
# Usage: bench/board.sh [--syslog] COMMAND [ARG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${VC7E_BOARD_INSIDE:-} == 1 ]]; then
  mount -t overlay overlay -o "lowerdir=$VC7E_BOARD_WORK/usr:/usr" /usr
  if [[ ${VC7E_BOARD_SYSLOG:-0} == 1 ]]; then
    mount -t overlay overlay \
      -o "lowerdir=/dev,upperdir=$VC7E_BOARD_WORK/dev,workdir=$VC7E_BOARD_WORK/dev-work" /dev
    # The daemon: a datagram socket that takes every message and drops it.
    python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.write(1, b"x")
while True:
    s.recv(65536)
' /dev/log >"$VC7E_BOARD_WORK/ready" &
    daemon=$!
    while [[ ! -s $VC7E_BOARD_WORK/ready ]]; do sleep 0.05; done
    status=0
    "$@" || status=$?
    kill "$daemon"
    exit $status
  fi
  exec "$@"
fi

syslog=0
if [[ ${1:-} == --syslog ]]; then
  syslog=1
  shift
fi
[[ $# -gt 0 ]] || { echo "usage: bench/board.sh [--syslog] COMMAND [ARG...]" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
install -D -m 644 "$root/conf/c7e.json" "$work/usr/share/vantrel/conf/lib/c7e.json"
mkdir -p "$work/dev" "$work/dev-work"
userns=()
[[ $(id -u) -ne 0 ]] && userns=(--map-root-user)
VC7E_BOARD_INSIDE=1 VC7E_BOARD_WORK="$work" VC7E_BOARD_SYSLOG=$syslog \
  unshare --mount "${userns[@]}" -- "$0" "$@"
