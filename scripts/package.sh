#!/usr/bin/env bash
# Builds the Debian package set (debian/) from a copy of the source tree, natively or for
# another architecture with Debian's cross toolchain.
#
# Usage: scripts/package.sh [--arch ARCH] [out-dir]     (out-dir defaults to build-deb/ARCH)
# The packages (*.deb, debug symbols in *.ddeb) land in out-dir.
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(dpkg --print-architecture)
arch=$native
if [[ "${1:-}" == --arch ]]; then
  arch=$2
  shift 2
fi
out=$(realpath -m "${1:-build-deb/$arch}")
. scripts/jobs.sh

extra=(dpkg-dev debhelper fakeroot)
[[ $arch != "$native" ]] && extra+=("pkgconf:$arch" "libasound2-dev:$arch" "libjansson-dev:$arch"
                                   "libedit-dev:$arch" "libmicrohttpd-dev:$arch")
scripts/deps.sh "${extra[@]}"

# dpkg-buildpackage works in the source tree and writes beside it: give it a copy of what the
# repository holds (tracked and new files, not build directories).
rm -rf "$out"
mkdir -p "$out/source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$out/source"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$out/source"
fi

cross=()
[[ $arch != "$native" ]] && cross=(-a "$arch")
echo "== packages for $arch"
if ! (cd "$out/source" &&
      DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
      dpkg-buildpackage -b -uc -us --no-sign "${cross[@]}") >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "package: dpkg-buildpackage failed, see $out/build.log" >&2
  exit 1
fi
rm -rf "$out/source"
find "$out" -maxdepth 1 -name "*.deb" -printf "  %f\n" | sort
