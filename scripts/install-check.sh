#!/usr/bin/env bash
# Installs a build into a staging directory, builds and runs small consumers against it (one
# found through pkg-config, one through find_package), and builds the Debian package.
#
# Usage: scripts/install-check.sh [build-dir]     (defaults to "build")
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(cd "${1:-build}" && pwd)
src=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage

echo "== install into a staging directory"
DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir_rel=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=$stage$prefix/$libdir_rel
[[ "$libdir_rel" == /* ]] && libdir=$stage$libdir_rel

fail() { echo "install-check: $*" >&2; exit 1; }
for f in libvantrel_c7e.so libvantrel_c7e.so.0 libvantrel_common.so.0 libcutils.so.0 \
         libsigproc.so.0 pkgconfig/libvantrel_c7e.pc cmake/vantrel_c7e/vantrel_c7e-config.cmake; do
  [[ -e $libdir/$f ]] || fail "$libdir/$f not installed"
done
[[ -L $libdir/libvantrel_c7e.so.0 && -L $libdir/libvantrel_c7e.so ]] ||
  fail "soname links missing"
for h in vantrel_c7e/dsp_def.h vantrel_c7e/dsp.h vantrel/common.h cutils/list.h sigproc/filt.h; do
  [[ -f $stage$prefix/include/$h ]] || fail "header $h not installed"
done

echo "== consumer through pkg-config"
# The .pc file locates the tree from its own place, so the staged copy describes itself.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc=${CC:-cc}
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Wextra -Werror -o "$work/consumer" "$src/tests/plugin/consumer/consumer.c" \
    $(pkg-config --cflags --libs libvantrel_c7e) -Wl,-rpath-link,"$libdir"
LD_LIBRARY_PATH=$libdir "$work/consumer"

echo "== consumer through find_package"
cmake -S "$src/tests/plugin/consumer" -B "$work/consumer-build" \
      -DCMAKE_PREFIX_PATH="$stage$prefix" -DCMAKE_FIND_ROOT_PATH="$stage" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer-build/consumer"

echo "== Debian package"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/*.deb)
dpkg-deb -c "$deb" > "$work/contents"
for f in libvantrel_c7e.so.0 libvantrel_common.so.0 libcutils.so.0 libsigproc.so.0 \
         libvantrel_c7e.pc include/vantrel_c7e/dsp.h; do
  grep -q "$f" "$work/contents" || fail "$f missing from $(basename "$deb")"
done
echo "install-check: $(basename "$deb") built; installed tree and consumers fine"
