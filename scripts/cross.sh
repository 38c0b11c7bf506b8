#!/usr/bin/env bash
# Cross-builds everything for AArch64 (plug-in, platform stand-ins, emulated codec, tests) and
# runs the suite under qemu-aarch64, with the same pass criteria as the native run.
#
# Usage: scripts/cross.sh [build-dir]     (defaults to build-aarch64)
# Installs what is missing when run as root; otherwise names the packages and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-aarch64}
triple=aarch64-linux-gnu
jobs=$(nproc)

packages=(g++-$triple libasound2-dev:arm64 libjansson-dev:arm64 qemu-user googletest cmake
          pkg-config)
missing=()
arch_missing=0
dpkg --print-foreign-architectures | grep -qx arm64 || arch_missing=1
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ $arch_missing -eq 1 || ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "cross: missing Debian packages: ${missing[*]:-(none)}" >&2
    [[ $arch_missing -eq 1 ]] && echo "cross: and the arm64 architecture is not enabled" >&2
    echo "cross: as root: dpkg --add-architecture arm64 && apt-get update &&" \
         "apt-get install g++-$triple libasound2-dev:arm64 libjansson-dev:arm64 qemu-user" \
         "googletest" >&2
    exit 1
  fi
  echo "== cross: installing ${missing[*]:-(architecture only)}"
  export DEBIAN_FRONTEND=noninteractive
  [[ $arch_missing -eq 1 ]] && dpkg --add-architecture arm64
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

toolchain=$PWD/cmake/toolchains/$triple.cmake

# GoogleTest for the target, from Debian's sources, into the build directory.
gtest_build=$build/googletest-build
gtest_prefix=$build/googletest
if [[ ! -f $gtest_prefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
  echo "== cross: GoogleTest for $triple"
  cmake -S /usr/src/googletest -B "$gtest_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/$gtest_prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$gtest_build" -j"$jobs" >/dev/null
  cmake --install "$gtest_build" >/dev/null
fi

echo "== cross: build for $triple"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVC7E_WERROR=ON \
      -DCMAKE_PREFIX_PATH="$PWD/$gtest_prefix" -DGTest_DIR="$PWD/$gtest_prefix/lib/cmake/GTest" \
      >/dev/null
cmake --build "$build" -j"$jobs"

echo "== cross: tests under qemu-aarch64"
# amixer is a host tool: it cannot load the target's ALSA plug-in, so its test stays native.
export QEMU_LD_PREFIX=/usr/$triple
ctest --test-dir "$build" -j"$jobs" --output-on-failure -E '[Aa]mixer'
