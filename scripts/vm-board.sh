#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The board stage: a Debian 12 arm64 root made from Debian's packages alone, the project's arm64
# packages installed into it by dpkg, booted on Debian's arm64 kernel under QEMU, and the board
# suite (tests/vm/board_suite.sh) run there from the installed files only.
#
# Usage: scripts/vm-board.sh [-t SECONDS] [DEB_DIR]     (DEB_DIR defaults to build-deb/arm64)
#   DEB_DIR holds the arm64 packages (scripts/package.sh --arch arm64; the cross stage makes
#   them). -t: hard timeout of the board's boot (default 900 s, or VC7E_VM_TIMEOUT).
#
# The root: debootstrap's first stage on this machine (minbase, alsa-utils, busybox for its
# syslogd, curl, kmod, and the Debian libraries our packages depend on, read off their Depends),
# its second stage run natively inside the VM on the first boot, the configured root kept as a
# cpio archive in build-vm/aarch64/board/ (VC7E_VM_CACHE moves build-vm). It is made again when
# the kernel or that package list changes. The kernel and its modules are those scripts/vm.sh
# fetches; the modules are copied into the root, as a board's image carries its kernel's.
# Each boot starts from the cached root, held in RAM (initramfs), so nothing of a run is left.
#
# Before the boot, the previous version of the package set is made from the packages given:
# repacked with a lower version number (VERSION~prev1), its relations between our packages
# rewritten to match, and its shipped configuration changed by a byte, so that the upgrade has
# a file to replace. The suite installs it, upgrades to the packages given, and uses those.
#
# Inside: a minimal init (ours, busybox, in the boot's second archive; not in the root): proc,
# sys, dev, the 9p share at the repository's path, the loopback up, busybox syslogd writing
# /var/log/messages, snd-aloop loaded with Debian's modprobe as card C7E; then the command with
# the root's /bin/sh. Passing cases are counted in the suite's closing line; the rest is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/vm-console.sh

timeout_s=${VC7E_VM_TIMEOUT:-900}
while getopts "t:" opt; do
  case $opt in
    t) timeout_s=$OPTARG ;;
    *) echo "usage: scripts/vm-board.sh [-t SECONDS] [DEB_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
debs=$(realpath -m "${1:-build-deb/arm64}")
suite=tests/vm/board_suite.sh
# Bumped when the way the root is made changes, so that a cached root is made again.
root_format=1

fail() { echo "vm-board: $*" >&2; exit 1; }

ours=(libvantrel-c7e0 libvantrel-c7e-dev vantrel-c7e-tools vantrel-c7e-emu
      vantrel-platform-standins)
version=$(dpkg-parsechangelog -S Version)
prev=$version~prev1
for p in "${ours[@]}"; do
  [[ -f $debs/${p}_${version}_arm64.deb ]] ||
    fail "$debs/${p}_${version}_arm64.deb is missing: scripts/package.sh --arch arm64 makes it"
done

scripts/deps.sh debootstrap qemu-system-arm cpio kmod xz-utils
PATH=$PATH:/sbin:/usr/sbin

# The kernel and its modules, as the kernel stage boots them.
mapfile -t kernel_paths < <(scripts/vm.sh -p aarch64)
kernel=${kernel_paths[0]}
moddir=${kernel_paths[1]}
kver=$(basename "$moddir")
[[ -f $kernel && -d $moddir ]] || fail "scripts/vm.sh -p gave no kernel"

cache=$(realpath -m "${VC7E_VM_CACHE:-build-vm}")/aarch64/board
kdir=$(realpath -m "$moddir/../../..")
busybox=$(realpath -m "$kdir/../busybox/bin/busybox")
[[ -x $busybox ]] || fail "no static busybox at $busybox (scripts/vm.sh fetches it)"
mkdir -p "$cache"

# The Debian packages of the root: the tools a board's suite uses, and what our packages depend
# on apart from each other and the platform (first alternative, without versions).
includes=(alsa-utils busybox curl kmod)
depends=$(for p in "${ours[@]}"; do dpkg-deb -f "$debs/${p}_${version}_arm64.deb" Depends; done |
          tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' | sort -u)
for d in $depends; do
  [[ $d == vantrel-platform0 || $d == vantrel-platform-dev ]] && continue
  printf '%s\n' "${ours[@]}" | grep -qxF "$d" && continue
  includes+=("$d")
done
mapfile -t includes < <(printf '%s\n' "${includes[@]}" | sort -u)
key="format $root_format kernel $kver packages ${includes[*]}"

# The mirror this machine's apt uses for Debian 12 (not the security or updates suites).
mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 2>/dev/null |
         awk '$2 == "bookworm" && $3 == "Debian" { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}

modules_order() { # the modules that reach the share, in load order, as paths in the root
  for m in virtio_pci 9pnet_virtio 9p; do
    modprobe -d "$kdir" -S "$kver" --show-depends "$m" |
      sed -n 's|^insmod .*/lib/modules/|/lib/modules/|p' | awk '{print $1}'
  done | awk '!seen[$0]++'
}

# ---- one boot: the root archive and a second one with our init, the command and its env ------
run=$(mktemp -d "$cache/run.XXXXXX")
qemu_pid=
cleanup() {
  if [[ -n $qemu_pid ]]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  [[ -n ${VC7E_VM_KEEP:-} ]] || rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

boot() { # boot ROOT_ARCHIVE MODE COMMAND: the command's output on stdout, its status returned
  local archive=$1 mode=$2 command=$3 img=$run/img log=$run/console.log
  rm -rf "$img" && mkdir -p "$img/vm/bin"
  cp "$busybox" "$img/vm/busybox"
  modules_order >"$img/vm/modules"
  printf '%s\n' "$command" >"$img/vm/cmd"
  {
    printf 'export VM_SHARE=%q\n' "$root"
    printf 'export VM_MODE=%q\n' "$mode"
    printf 'export VC7E_VM_ARCH=aarch64\n'
    printf 'export HOME=/root\n'
  } >"$img/vm/env"
  cat >"$img/init" <<'EOF'
#!/vm/busybox sh
bb=/vm/busybox
$bb mount -t proc proc /proc
$bb mount -t sysfs sys /sys
$bb mount -t devtmpfs dev /dev
$bb mkdir -p /dev/pts /run
$bb mount -t devpts devpts /dev/pts
$bb mount -t tmpfs run /run
. /vm/env
echo; echo "VC7E-VM-BEGIN"
for m in $($bb cat /vm/modules); do $bb insmod "$m" || echo "vm-board: $m did not load"; done
top=/$(echo "$VM_SHARE" | $bb cut -d/ -f2)
[ -e "$top" ] || echo "$top" >/vm/share-top
$bb mkdir -p "$VM_SHARE"
$bb mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose share "$VM_SHARE" ||
  echo "vm-board: the share did not mount"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/vm/bin
if [ "$VM_MODE" = board ]; then
  # The board's services: its system log, its hostname, its sound card.
  hostname board
  $bb ip link set lo up
  busybox syslogd -O /var/log/messages
  modprobe snd-aloop id=C7E pcm_substreams=1 || echo "vm-board: snd-aloop did not load"
  i=0
  while [ ! -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
fi
cd "$VM_SHARE"
/bin/sh /vm/cmd </dev/null
echo "VC7E-VM-END rc=$?"
$bb sync
$bb poweroff -f
EOF
  chmod +x "$img/init"
  # The card again, with Debian's modprobe (the kernel suite's unplug and replug).
  cat >"$img/vm/bin/vm-replug" <<'EOF'
#!/bin/sh
modprobe -r snd-aloop || exit 1
i=0
while [ -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
modprobe snd-aloop id=C7E pcm_substreams=1 || exit 1
i=0
while [ ! -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -e /dev/snd/controlC0 ]
EOF
  chmod +x "$img/vm/bin/vm-replug"
  (cd "$img" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/run.cpio.gz" &&
    cat "$archive" "$run/run.cpio.gz" >"$run/initrd" || return 125

  timeout -k 5 "$timeout_s" qemu-system-aarch64 -M virt -cpu cortex-a57 -smp 2 -m 2048 \
    -accel tcg -nographic -no-reboot -kernel "$kernel" -initrd "$run/initrd" \
    -append "console=ttyAMA0 quiet loglevel=3 panic=-1" \
    -fsdev "local,id=share,path=$root,security_model=none" \
    -device "virtio-9p-pci,fsdev=share,mount_tag=share" \
    -nic none -monitor none -serial stdio </dev/null >"$log" 2>&1 &
  qemu_pid=$!
  local qemu_rc=0
  wait "$qemu_pid" || qemu_rc=$?
  qemu_pid=
  rm -f "$run/initrd"
  vm_command_output <"$log"
  vm_command_status vm-board "$log" "$qemu_rc" "$timeout_s"
}

# ---- the root, once -------------------------------------------------------------------------
# One run at a time makes or checks the root; a run that finds it made takes it as it is.
archive=$cache/root.cpio
exec 9>"$cache/root.lock"
flock 9
if [[ ! -f $archive || $(cat "$cache/root.key" 2>/dev/null) != "$key" ]]; then
  # debootstrap makes device nodes and files of other owners: root's work.
  [[ $(id -u) -eq 0 ]] || fail "making the board's root needs root (debootstrap)"
  echo "== vm-board: making the arm64 root (${includes[*]})"
  rm -f "$archive" "$cache/root.key"
  stage1=$cache/stage1
  rm -rf "$stage1"
  debootstrap --foreign --arch=arm64 --variant=minbase --include="$(IFS=,; echo "${includes[*]}")" \
    bookworm "$stage1" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap's first stage failed"; }
  mkdir -p "$stage1/usr/lib/modules"
  cp -a "$moddir" "$stage1/usr/lib/modules/"
  (cd "$stage1" && find . | cpio -o -H newc --quiet) >"$cache/stage1.cpio"
  # The second stage runs the packages' own scripts on the target; then the configured root is
  # written back through the share, without the share, our init and the packages' downloads.
  boot "$cache/stage1.cpio" root "
    /debootstrap/debootstrap --second-stage >/tmp/second-stage.log 2>&1 ||
      { tail -n 30 /tmp/second-stage.log; /debootstrap/debootstrap --version; exit 1; }
    rm -f /var/cache/apt/archives/*.deb
    echo board >/etc/hostname
    prune=./vm
    [ -f /vm/share-top ] && prune=.\$(cat /vm/share-top)
    cd / && find . -xdev \\( -path ./vm -o -path ./init -o -path \"\$prune\" \\) -prune -o -print |
      /vm/busybox cpio -o -H newc >'$archive.part'
  " || fail "the root's second stage failed (see above)"
  mv "$archive.part" "$archive"
  rm -rf "$stage1" "$cache/stage1.cpio"
  echo "$key" >"$cache/root.key"
  echo "== vm-board: root ready ($(du -h "$archive" | cut -f1))"
fi
flock -u 9

# ---- the previous version, by repacking the packages given ------------------------------------
mkdir -p "$run/new" "$run/prev"
for p in "${ours[@]}"; do
  deb=$debs/${p}_${version}_arm64.deb
  cp "$deb" "$run/new/"
  tree=$run/repack
  rm -rf "$tree"
  dpkg-deb -R "$deb" "$tree"
  sed -i -e "s/^Version: .*/Version: $prev/" \
         -e "/^\(Depends\|Recommends\|Suggests\|Breaks\|Conflicts\|Provides\):/s/\(([<>=]*\) $version)/\1 $prev)/g" \
         "$tree/DEBIAN/control"
  if [[ $p == libvantrel-c7e0 ]]; then
    # The previous release's default differs (a trailing newline): the upgrade must replace it.
    echo >>"$tree/usr/share/vantrel/conf/lib/c7e.json"
    (cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  fi
  dpkg-deb --root-owner-group -b "$tree" "$run/prev/${p}_${prev}_arm64.deb" >/dev/null
done
rm -rf "$run/repack"

echo "== vm-board: the board suite ($version over $prev)"
status=0
boot "$archive" board "sh $suite '$run/prev' '$run/new'" >"$run/suite.log" || status=$?
grep -v '^PASS ' "$run/suite.log" || true
exit $status
