#!/usr/bin/env bash
# Proves the Debian package set as a user would meet it: builds it (scripts/package.sh), runs
# lintian (no errors, no warnings beyond the justified overrides in debian/), checks what each
# package holds and what it depends on, builds the equivs package for a board whose platform
# libraries dpkg does not manage (debian/equivs/) and lets apt resolve the plug-in and the tools
# with it and with the stand-ins (no emulator pulled in), then unpacks the packages into a
# scratch root laid over /usr in a private mount namespace and runs from there: the installed
# console on the installed emulated codec, the docs' examples (the board override checked, the
# first session script), the prompt with its line editor, its tuning page (c7ectl serve, its
# own program) answering, c7e-kcard,
# amixer with the installed ALSA configuration, and a pkg-config and a find_package consumer
# built against the installed development files; and, from a second root with only the runtime,
# the platform and the tools, the console on a board's card name and its refusal of the
# emulated card.
#
# Usage: scripts/install-check.sh [--arch ARCH] [out-dir]   (out-dir defaults to build-deb/ARCH)
# For a foreign ARCH (arm64) the programs run under qemu-user; amixer, a host program, cannot
# load the target's ALSA module and is left out there.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
. scripts/jobs.sh

fail() { echo "install-check: $*" >&2; exit 1; }

# ---- inside the mount namespace: /usr is the host's with the packages laid over it ----------
if [[ -n "${VC7E_CHECK_INSIDE:-}" ]]; then
  work=$VC7E_CHECK_WORK
  triple=$VC7E_CHECK_TRIPLE
  run=()
  [[ -n "${VC7E_CHECK_QEMU:-}" ]] && run=("$VC7E_CHECK_QEMU")
  # The packaged files, not something the host happens to hold (see the overlay below).
  for f in /usr/bin/c7ectl /usr/bin/c7e-kcard /usr/libexec/vantrel-c7e/c7ectl-serve \
           "/usr/lib/$triple/vantrel-c7e/c7ectl-line-editor.so"; do
    cmp -s "$f" "$VC7E_CHECK_ROOT$f" || fail "$f is not the packaged one"
  done

  if [[ $VC7E_CHECK_INSIDE == board ]]; then
    echo "== installed console without the emulated codec (runtime, platform and tools only)"
    [[ ! -e /usr/lib/$triple/libvantrel_emu.so.0 ]] ||
      fail "this host holds libvantrel_emu itself: the console cannot be shown without it"
    # A board's card: nothing of the emulator is needed (check reads the files only).
    if ! "${run[@]}" /usr/bin/c7ectl --card C7E check /usr/share/vantrel/conf/lib/c7e.json \
         >"$work/board-check.out" 2>&1; then
      cat "$work/board-check.out" >&2
      fail "c7ectl --card failed without the emulated codec"
    fi
    echo "  c7ectl --card C7E check: $(tail -n 1 "$work/board-check.out")"
    # The emulated card asked for: said at once, exit 3, naming the package to install.
    emu_status=0
    "${run[@]}" /usr/bin/c7ectl -e init >"$work/board-emu.out" 2>&1 || emu_status=$?
    if [[ $emu_status -ne 3 ]] || ! grep -q "install vantrel-c7e-emu" "$work/board-emu.out"; then
      cat "$work/board-emu.out" >&2
      fail "c7ectl on the emulated card without vantrel-c7e-emu: exit $emu_status"
    fi
    echo "  c7ectl -e init (exit 3): $(cat "$work/board-emu.out")"
    exit 0
  fi

  echo "== installed console on the installed emulated codec"
  # Nothing of the build tree: the console finds the plug-in and the emulator's configuration
  # from where the packages put them, and the library its configuration.
  if ! "${run[@]}" /usr/bin/c7ectl -e "init; init-done; enhancement music; levels out" \
       >"$work/console.out" 2>&1; then
    cat "$work/console.out" >&2
    fail "the installed c7ectl failed"
  fi
  if grep -q "No configurations found" "$work/console.out"; then
    cat "$work/console.out" >&2
    fail "the library did not find the shipped configuration"
  fi
  grep -q "^enhancement music: VL_OK" "$work/console.out" || fail "enhancement music not selected"
  sed 's/^/  /' "$work/console.out" | grep -v "^  c7ectl:"

  echo "== the installed prompt loads its line editor"
  # On a terminal (script's), from where the package put the module: no plain-lines notice.
  printf 'help quit\nquit\n' |
    script -qec "${run[*]} /usr/bin/c7ectl" /dev/null >"$work/prompt.out" 2>&1 ||
    { cat "$work/prompt.out" >&2; fail "the installed prompt failed"; }
  if ! grep -q "end the session" "$work/prompt.out" || grep -q "no line editor" "$work/prompt.out"
  then
    cat "$work/prompt.out" >&2
    fail "the installed prompt has no line editor"
  fi
  echo "  c7ectl on a terminal: the line editor loaded, help quit answered"

  echo "== the docs' examples as installed"
  # docs/configuration.md's board override against the installed default, as on a board, and
  # docs/console.md's first script on the installed emulated codec.
  examples=/usr/share/doc/vantrel-c7e-tools/examples
  "${run[@]}" /usr/bin/c7ectl check /usr/share/vantrel/conf/lib/c7e.json "$examples/board.json" \
    >"$work/example-check.out" 2>&1 || { cat "$work/example-check.out" >&2;
                                          fail "the installed board.json does not check clean"; }
  echo "  $(tail -n 1 "$work/example-check.out")"
  "${run[@]}" /usr/bin/c7ectl -f "$examples/tuning.c7e" >"$work/example-script.out" 2>&1 ||
    { cat "$work/example-script.out" >&2; fail "the installed tuning.c7e failed"; }
  echo "  c7ectl -f $examples/tuning.c7e: $(tail -n 1 "$work/example-script.out")"

  echo "== installed c7ectl serve on the installed emulated codec"
  # On a free port of the loopback address, with the library's own (installed) configuration.
  # The server prints its address once it listens: wait for that line, not for a time.
  mkfifo "$work/serve.out"
  # c7ectl executes the serve program; qemu-user cannot follow a foreign program through
  # exec (no binfmt_misc here), so under qemu the serve program is started by its own name.
  serve=(/usr/bin/c7ectl serve)
  [[ ${#run[@]} -gt 0 ]] && serve=(/usr/libexec/vantrel-c7e/c7ectl-serve)
  "${run[@]}" "${serve[@]}" --listen 127.0.0.1:0 >"$work/serve.out" 2>"$work/serve.err" &
  serve_pid=$!
  exec 4<"$work/serve.out"
  hostport=
  while IFS= read -r -u 4 -t 300 line; do
    if [[ $line =~ ^serve:\ open\ http://(127\.0\.0\.1:[0-9]+)/$ ]]; then
      hostport=${BASH_REMATCH[1]}
      break
    fi
  done
  if [[ -z $hostport ]]; then
    kill "$serve_pid" 2>/dev/null || true
    cat "$work/serve.err" >&2
    fail "the installed c7ectl serve did not start"
  fi
  # One request on one connection, answered in full before the server closes it.
  fetch() {
    local path=$1 response
    exec 5<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
    printf 'GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$path" "$hostport" >&5
    response=$(cat <&5)
    exec 5<&-
    printf '%s' "$response" | tr -d '\r'
  }
  page=$(fetch /)
  grep -q '^HTTP/1.1 200' <<<"$page" && grep -q '^Content-Type: text/html' <<<"$page" &&
    grep -q '<title>c7ectl tuning</title>' <<<"$page" || fail "serve: / is not the tuning page"
  state=$(fetch /api/state)
  grep -q '^HTTP/1.1 200' <<<"$state" && grep -q '^Content-Type: application/json' <<<"$state" ||
    fail "serve: /api/state did not answer with JSON"
  # The installed plug-in, and the enhancements of the shipped configuration that it read.
  grep -qF "\"plugin\":\"/usr/lib/$triple/libvantrel_c7e.so.0\"" <<<"$state" ||
    fail "serve: not the installed plug-in: $(grep -o '"plugin":"[^"]*"' <<<"$state")"
  grep -qF '{"name":"music"' <<<"$state" || fail "serve: the shipped enhancements are missing"
  kill -TERM "$serve_pid"
  serve_status=0
  wait "$serve_pid" || serve_status=$?
  rest=$(cat <&4)
  exec 4<&-
  [[ $serve_status -eq 0 && $rest == *"serve: stopped"* ]] ||
    { cat "$work/serve.err" >&2; fail "serve did not stop cleanly (exit $serve_status)"; }
  echo "  http://$hostport/: the page ($(wc -c <<<"$page") bytes) and /api/state answered; stopped"

  echo "== installed c7e-kcard"
  "${run[@]}" /usr/bin/c7e-kcard --help >"$work/kcard.out" || fail "c7e-kcard --help failed"
  grep -q '^Usage: c7e-kcard' "$work/kcard.out" || fail "c7e-kcard --help gives no usage"
  echo "  $(head -n 1 "$work/kcard.out")"

  if [[ ${#run[@]} -eq 0 ]]; then
    echo "== amixer -D hw:emu with the installed ALSA configuration"
    ALSA_CONFIG_PATH=/usr/share/vantrel_emu/asound.conf amixer -D hw:emu contents \
      >"$work/amixer.out" || fail "amixer -D hw:emu failed with the installed configuration"
    grep -q "name='DCInpAlg1'" "$work/amixer.out" || fail "amixer does not show the emulated card"
    echo "  $(grep -c '^numid=' "$work/amixer.out") controls"
  fi

  echo "== consumer through pkg-config (installed libvantrel-c7e-dev)"
  cc=cc
  pkg_config=pkg-config
  if [[ ${#run[@]} -gt 0 ]]; then
    cc=$triple-gcc
    pkg_config=$triple-pkg-config
  fi
  # shellcheck disable=SC2046
  $cc -std=c99 -Wall -Wextra -Werror -o "$work/consumer" "$src/tests/plugin/consumer/consumer.c" \
      $($pkg_config --cflags --libs libvantrel_c7e)
  "${run[@]}" "$work/consumer"

  echo "== consumer through find_package (installed libvantrel-c7e-dev)"
  toolchain=()
  [[ ${#run[@]} -gt 0 ]] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/$triple.cmake")
  cmake -S "$src/tests/plugin/consumer" -B "$work/consumer-build" "${toolchain[@]}" >/dev/null
  cmake --build "$work/consumer-build" -j"$jobs" >/dev/null
  "${run[@]}" "$work/consumer-build/consumer"
  exit 0
fi

# ---- outside: build, lint, inspect, then re-enter this script in the namespace --------------
native=$(dpkg --print-architecture)
arch=$native
if [[ "${1:-}" == --arch ]]; then
  arch=$2
  shift 2
fi
out=$(realpath -m "${1:-build-deb/$arch}")
scripts/deps.sh lintian alsa-utils util-linux equivs
scripts/package.sh --arch "$arch" "$out"
triple=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
version=$(dpkg-parsechangelog -S Version)

project_version=$(sed -n 's/^project(vantrel_c7e VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ "$version" == "$project_version" ]] ||
  fail "debian/changelog ($version) and CMakeLists.txt ($project_version) name different versions"

deb() { echo "$out/${1}_${version}_$arch.deb"; }
runtime=$(deb libvantrel-c7e0)
dev=$(deb libvantrel-c7e-dev)
tools=$(deb vantrel-c7e-tools)
emu=$(deb vantrel-c7e-emu)
standins=$(deb vantrel-platform-standins)
packages=("$runtime" "$dev" "$tools" "$emu" "$standins")
for p in "${packages[@]}"; do [[ -f $p ]] || fail "$(basename "$p") not built"; done

echo "== equivs package for platform libraries outside dpkg"
# Beside the package set, not in it: a local marker package, not linted with ours.
mkdir -p "$out/equivs"
(cd "$out/equivs" && equivs-build --arch "$arch" "$src/debian/equivs/vantrel-platform-local.ctl") \
  >"$out/equivs/build.log" 2>&1 || { tail -n 20 "$out/equivs/build.log" >&2; fail "equivs-build failed"; }
local_platform=$(ls "$out"/equivs/vantrel-platform-local_*_"$arch".deb)
[[ -f $local_platform ]] || fail "the equivs package was not built"
grep -qw vantrel-platform0 <<<"$(dpkg-deb -f "$local_platform" Provides)" ||
  fail "$(basename "$local_platform") does not provide vantrel-platform0"
[[ -z $(dpkg-deb -c "$local_platform" | awk '$1 !~ /^d/ && $6 !~ /^\.\/usr\/share\/doc\//') ]] ||
  fail "$(basename "$local_platform") holds files"
echo "  $(basename "$local_platform"): Provides: $(dpkg-deb -f "$local_platform" Provides)"

echo "== lintian"
lintian_out=$out/lintian.txt
# Overridden tags are listed (O:) for the summary; only E: and W: lines fail.
lintian --show-overrides --display-info "$out"/*.deb >"$lintian_out" 2>&1 ||
  { cat "$lintian_out" >&2; fail "lintian failed"; }
if grep -E '^[EW]: ' "$lintian_out" >&2; then
  fail "lintian reports errors or warnings without a justified override"
fi
count() { grep -c "^$1: " "$lintian_out" || true; }
echo "  lintian: $(count E) errors, $(count W) warnings, $(count O) overridden" \
     "(debian/*.lintian-overrides), $(count I) info"

echo "== contents and dependencies"
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|'; }
field() { dpkg-deb -f "$1" "$2"; }
lib=/usr/lib/$triple
# The runtime package: the plug-in and its shipped configuration, nothing else (and the empty
# directory of the integrator's override, below).
expected=$(sort <<EOF
$lib/libvantrel_c7e.so.0
$lib/libvantrel_c7e.so.$project_version
/usr/share/doc/libvantrel-c7e0/changelog.gz
/usr/share/doc/libvantrel-c7e0/copyright
/usr/share/vantrel/conf/lib/c7e.json
EOF
)
actual=$(files "$runtime" | sort)
[[ "$actual" == "$expected" ]] || fail "libvantrel-c7e0 holds $(tr '\n' ' ' <<<"$actual")"
need() {
  local package=$1
  shift
  local listing
  listing=$(files "$package")
  for f in "$@"; do
    grep -qxF "$f" <<<"$listing" || fail "$f missing from $(basename "$package")"
  done
}
need "$dev" /usr/include/vantrel_c7e/dsp.h "$lib/libvantrel_c7e.so" \
     "$lib/pkgconfig/libvantrel_c7e.pc" "$lib/cmake/vantrel_c7e/vantrel_c7e-config.cmake"
need "$tools" /usr/bin/c7ectl /usr/share/man/man1/c7ectl.1.gz \
     /usr/libexec/vantrel-c7e/c7ectl-serve "$lib/vantrel-c7e/c7ectl-line-editor.so" \
     /usr/bin/c7e-kcard /usr/share/man/man1/c7e-kcard.1.gz \
     /usr/share/doc/vantrel-c7e-tools/examples/session.c7e \
     /usr/share/doc/vantrel-c7e-tools/examples/startup.c7e \
     /usr/share/doc/vantrel-c7e-tools/examples/tuning.c7e \
     /usr/share/doc/vantrel-c7e-tools/examples/board.json \
     /usr/share/doc/vantrel-c7e-tools/console.md.gz
# The override's directory is the runtime package's, shipped empty.
dpkg-deb -c "$runtime" | awk '$1 ~ /^d/ {print $6}' | grep -qxF ./etc/dynamic/vantrel/conf/lib/ ||
  fail "libvantrel-c7e0 does not ship /etc/dynamic/vantrel/conf/lib/"
need "$emu" "$lib/alsa-lib/libasound_module_ctl_vantrel_emu.so" "$lib/libvantrel_emu.so.0" \
     /usr/share/vantrel_emu/asound.conf
need "$standins" "$lib/libvantrel_common.so.0" "$lib/libcutils.so.0" "$lib/libsigproc.so.0" \
     /usr/include/vantrel/common.h "$lib/cmake/vantrel_platform/vantrel_platform-config.cmake"
for p in "${packages[@]}"; do
  # The integrator's override (and /etc as a whole) is never shipped.
  if files "$p" | grep -qE '^/(etc|usr/local)/'; then
    fail "$(basename "$p") ships files under /etc or /usr/local"
  fi
  # Nobody depends on the stand-ins by name: dependants get the virtual vantrel-platform0.
  if field "$p" Depends | grep -qw vantrel-platform-standins; then
    fail "$(basename "$p") depends on the stand-ins by name"
  fi
done
# Our packages use each other's private interfaces (the console the plug-in's tables and the
# emulator's API): every relation between them names the exact version.
ours='libvantrel-c7e0|libvantrel-c7e-dev|vantrel-c7e-tools|vantrel-c7e-emu'
for p in "${packages[@]}"; do
  for f in Depends Recommends Suggests; do
    while IFS= read -r relation; do
      [[ -z $relation ]] && continue
      [[ $relation == *"(= $version)" ]] ||
        fail "$(basename "$p") $f: '$relation' is not the exact version $version"
    done < <(field "$p" "$f" | tr ',|' '\n\n' | sed 's/^ *//; s/ *$//' | grep -E "^($ours)( |$)" || true)
  done
done
# The console works on a board's card without the emulator: suggested, never depended on.
if grep -qw vantrel-c7e-emu <<<"$(field "$tools" Depends), $(field "$tools" Recommends)"; then
  fail "vantrel-c7e-tools depends on or recommends the emulator"
fi
grep -qF "vantrel-c7e-emu (= $version)" <<<"$(field "$tools" Suggests)" ||
  fail "vantrel-c7e-tools does not suggest vantrel-c7e-emu (= $version)"
runtime_depends=$(field "$runtime" Depends)
grep -qw vantrel-platform0 <<<"$runtime_depends" ||
  fail "libvantrel-c7e0 does not depend on the platform (vantrel-platform0): $runtime_depends"
if grep -qwE 'vantrel-c7e-emu|vantrel-c7e-tools|vantrel-platform-standins' <<<"$runtime_depends"; then
  fail "libvantrel-c7e0 pulls in the emulator, the console or the stand-ins: $runtime_depends"
fi
# The console's tuning page (the serve program) and its prompt's line editor are shipped, not
# optional.
grep -qw 'libmicrohttpd[0-9.]*' <<<"$(field "$tools" Depends)" ||
  fail "vantrel-c7e-tools does not depend on libmicrohttpd (c7ectl serve)"
grep -qw 'libedit[0-9.]*' <<<"$(field "$tools" Depends)" ||
  fail "vantrel-c7e-tools does not depend on libedit (the prompt's line editor)"
grep -qw vantrel-platform0 <<<"$(field "$standins" Provides)" ||
  fail "the stand-ins do not provide vantrel-platform0"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./triggers | grep -q '^activate-noawait ldconfig' ||
  fail "libvantrel-c7e0 has no ldconfig trigger"
for p in "${packages[@]}"; do
  if dpkg-deb --ctrl-tarfile "$p" | tar -t | grep -qE '/(pre|post)(inst|rm)$'; then
    fail "$(basename "$p") has maintainer scripts"
  fi
  printf '  %-28s Depends: %s\n' "$(field "$p" Package)" "$(field "$p" Depends)"
done
printf '  %-28s Suggests: %s\n' vantrel-c7e-tools "$(field "$tools" Suggests)"

root=$out/root
rm -rf "$root"
for p in "${packages[@]}"; do dpkg-deb -x "$p" "$root"; done
# Nothing of the build tree in what runs: no installed program or library names a path of the
# tree the packages were built from (lintian has seen to the stripping).
elf_count=0
while IFS= read -r -d '' f; do
  [[ $(od -An -tx1 -N4 "$f") == " 7f 45 4c 46" ]] || continue
  elf_count=$((elf_count + 1))
  if grep -qaF "$src" "$f"; then
    fail "${f#"$root"} names the build tree: $(strings "$f" | grep -F "$src" | head -n 3 | tr '\n' ' ')"
  fi
done < <(find "$root" -type f -print0)
[[ $elf_count -gt 0 ]] || fail "no ELF file in the packages"
echo "  $elf_count installed ELF files, none names the build tree"

# The console links nothing of the emulator: it looks the emulator up when asked for it.
readelf -d "$root/usr/bin/c7ectl" | grep -q 'NEEDED.*libvantrel_emu' &&
  fail "the installed c7ectl links libvantrel_emu"
# Nor the tuning page's HTTP server nor the line editor: its helpers map those when used.
readelf -d "$root/usr/bin/c7ectl" | grep -E 'NEEDED.*(libmicrohttpd|libgnutls|libedit)' &&
  fail "the installed c7ectl links what only its helpers need"

# apt resolves the runtime package with the stand-ins providing the platform, and installs
# neither the emulator nor the console for it; the runtime and the tools, with the stand-ins or
# with the equivs package as the platform, and with recommended packages as apt installs them
# by default, pull in no emulator (nor, with the equivs package, the stand-ins).
resolve() { # resolve WHAT FORBIDDEN DEB... : apt's plan installs each DEB and nothing FORBIDDEN
  local what=$1 forbidden=$2 plan
  shift 2
  if ! plan=$(apt-get install -s -o APT::Install-Recommends=true "$@" 2>&1); then
    echo "$plan" >&2
    fail "apt cannot install $what"
  fi
  for d in "$@"; do
    grep -q "^Inst $(dpkg-deb -f "$d" Package)[: ]" <<<"$plan" ||
      fail "apt's plan for $what leaves out $(basename "$d")"
  done
  if grep -E "^Inst ($forbidden)[: ]" <<<"$plan" >&2; then
    fail "installing $what pulls in the packages above"
  fi
  echo "  apt-get install -s $what: $(grep -c '^Inst ' <<<"$plan") packages, none of $forbidden"
}
resolve "the runtime with the stand-ins" 'vantrel-c7e-emu|vantrel-c7e-tools' "$runtime" "$standins"
resolve "the runtime and the tools with the stand-ins" vantrel-c7e-emu \
  "$runtime" "$tools" "$standins"
resolve "the runtime and the tools with $(basename "$local_platform")" \
  'vantrel-c7e-emu|vantrel-platform-standins' "$runtime" "$tools" "$local_platform"

qemu=
if [[ $arch != "$native" ]]; then
  qemu=$(command -v "qemu-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)" || true)
  if [[ -z $qemu ]]; then
    echo "install-check: no qemu-user for $arch; packages checked, not run"
    exit 0
  fi
fi

# The packages' /usr laid over the host's in a private mount namespace: the installed files are
# used from where the packages put them, the host stays untouched.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
userns=()
[[ $(id -u) -ne 0 ]] && userns=(--map-root-user)
enter() { # enter MODE ROOT: this script inside, on ROOT's /usr
  # A prefix left in the environment would redirect qemu away from the multiarch loader.
  # shellcheck disable=SC2016
  env -u QEMU_LD_PREFIX VC7E_CHECK_INSIDE="$1" VC7E_CHECK_WORK="$work" VC7E_CHECK_ROOT="$2" \
      VC7E_CHECK_TRIPLE="$triple" VC7E_CHECK_QEMU="$qemu" \
    unshare --mount "${userns[@]}" -- bash -c \
      'mount -t overlay overlay -o "lowerdir=$VC7E_CHECK_ROOT/usr:/usr" /usr && exec "$0"' \
      "$src/scripts/install-check.sh"
}
enter full "$root"
# A board's set: the runtime, the platform (the stand-ins stand in for the board's libraries)
# and the tools, without the emulator.
board_root=$out/board-root
rm -rf "$board_root"
for p in "$runtime" "$tools" "$standins"; do dpkg-deb -x "$p" "$board_root"; done
enter board "$board_root"
echo "install-check: the $arch packages install, lint clean and work from where they are installed"
