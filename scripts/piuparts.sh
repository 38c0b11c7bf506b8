#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# piuparts on this machine's packages: the package set installed together into a clean Debian 12
# chroot, removed and purged, with piuparts' own checks (maintainer scripts, files left behind,
# files of other packages changed). The arm64 set goes through the same steps on a booted board
# (scripts/vm-board.sh); this is the Debian tool itself, which runs natively only.
#
# Usage: scripts/piuparts.sh [DEB_DIR]     (DEB_DIR defaults to build-deb/<this architecture>)
# The chroot's base is made once with debootstrap from this machine's Debian mirror and kept in
# build-vm/piuparts/ (VC7E_VM_CACHE moves build-vm). Needs root (piuparts chroots and mounts).
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(dpkg --print-architecture)
debs=$(realpath -m "${1:-build-deb/$native}")
version=$(dpkg-parsechangelog -S Version)
fail() { echo "piuparts: $*" >&2; exit 1; }

packages=()
for p in libvantrel-c7e0 libvantrel-c7e-dev vantrel-c7e-tools vantrel-c7e-emu \
         vantrel-platform-standins; do
  deb=$debs/${p}_${version}_$native.deb
  [[ -f $deb ]] || fail "$deb is missing: scripts/package.sh makes it"
  packages+=("$deb")
done
[[ $(id -u) -eq 0 ]] || fail "piuparts needs root"
scripts/deps.sh piuparts debootstrap

cache=$(realpath -m "${VC7E_VM_CACHE:-build-vm}")/piuparts
mkdir -p "$cache/tmp"
mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 2>/dev/null |
         awk '$2 == "bookworm" && $3 == "Debian" { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}
base=$cache/bookworm-$native.tar.gz
if [[ -f $base ]]; then base_args=(-b "$base"); else base_args=(-s "$base"); fi

log=$cache/piuparts.log
if ! piuparts -d bookworm -m "$mirror" -t "$cache/tmp" "${base_args[@]}" "${packages[@]}" \
     >"$log" 2>&1; then
  # What dpkg and apt said (piuparts dumps their output indented), then piuparts' verdict.
  grep -E '^  .*(error|Error|ERROR|E: )' "$log" | grep -v 'install ok installed' | sort -u | head -n 20 >&2 || true
  grep -E ' (ERROR|FAIL):' "$log" | head -n 10 >&2 || tail -n 40 "$log" >&2
  fail "piuparts failed, see $log"
fi
# A clean run ends "PASS: All tests"; the upgrade test needs a version in the archive, which a
# package set of its own does not have (the board stage upgrades from the previous version).
grep -E 'INFO: (PASS|Can.t test upgrade)' "$log" | sed 's/^[0-9m.s]* INFO: /  piuparts: /'
