#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots Debian 12's own kernel under QEMU (software emulation) with a kernel card "C7E" from
# snd-aloop, runs a command inside against hw:C7E with alsa-lib's stock configuration, and
# passes its output and exit code back. The VM always powers off; none outlives this script.
#
# Usage: scripts/vm.sh [-t SECONDS] [-p] aarch64|x86_64 [COMMAND...]
#   COMMAND runs under busybox sh in the repository root, which the VM sees at the same absolute
#   path (a 9p share, read-write), so build trees and sources are reached as on the host.
#   Without a command: an interactive-free check that the card is there (amixer -D hw:C7E info).
#   -t: hard timeout of the whole boot (default 600 s); the VM is killed when it is reached.
#   -p: boots nothing; prints the kernel image and its modules' directory (fetched if missing),
#       one a line, for a VM made elsewhere on the same kernel (scripts/vm-board.sh).
# Inside the VM: root, busybox in /bin, the target's loader and the shared libraries that the
# ELF files of the chosen build tree need (resolved from NEEDED), amixer and alsactl, alsa-lib's
# configuration in /usr/share/alsa, the sound modules with their dependencies. VC7E_VM_BUILD
# names that build tree (default build-aarch64 or build). The kernel card is made with
# `modprobe snd-aloop id=C7E pcm_substreams=1` before the command; `vm-replug` inside the VM
# removes and loads the module again (an unplug and replug).
#
# Cache: build-vm/ in the repository root (the Debian packages, fetched with apt-get download
# and unpacked with dpkg-deb, nothing installed into the host), VC7E_VM_CACHE to move it.
# Needs qemu-system-arm / qemu-system-x86, cpio, kmod, xz-utils: installed when run as root,
# named otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/vm-console.sh

timeout_s=600
print_only=
while getopts "t:p" opt; do
  case $opt in
    t) timeout_s=$OPTARG ;;
    p) print_only=1 ;;
    *) echo "usage: scripts/vm.sh [-t SECONDS] [-p] aarch64|x86_64 [COMMAND...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
arch=${1:-}
[[ $arch == aarch64 || $arch == x86_64 ]] || {
  echo "usage: scripts/vm.sh [-t SECONDS] [-p] aarch64|x86_64 [COMMAND...]" >&2; exit 2; }
shift

case $arch in
  aarch64) deb_arch=arm64; triple=aarch64-linux-gnu; qemu=qemu-system-aarch64
           qemu_pkg=qemu-system-arm; loader=ld-linux-aarch64.so.1; console=ttyAMA0
           default_build=build-aarch64 ;;
  x86_64)  deb_arch=amd64; triple=x86_64-linux-gnu; qemu=qemu-system-x86_64
           qemu_pkg=qemu-system-x86; loader=ld-linux-x86-64.so.2; console=ttyS0
           default_build=build ;;
esac
build=$(realpath -m "${VC7E_VM_BUILD:-$default_build}")
cache=$(realpath -m "${VC7E_VM_CACHE:-build-vm}")/$arch
mkdir -p "$cache"

# Host tools.
need=()
command -v "$qemu" >/dev/null || need+=("$qemu_pkg")
command -v cpio >/dev/null || need+=(cpio)
command -v depmod >/dev/null || [[ -x /sbin/depmod ]] || need+=(kmod)
command -v xz >/dev/null || need+=(xz-utils)
if [[ ${#need[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "vm: missing Debian packages: ${need[*]}" >&2
    echo "vm: as root: apt-get update && apt-get install ${need[*]}" >&2
    exit 1
  fi
  echo "== vm: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${need[@]}"
fi
PATH=$PATH:/sbin:/usr/sbin

# A package of the target architecture, downloaded and unpacked once (only the paths asked for).
# The candidate version is what apt-cache names now, so a kernel update fetches a new kernel.
fetch() { # fetch PACKAGE DEST [PATTERN...]
  local pkg=$1 dest=$2
  shift 2
  [[ -f $dest/.done ]] && return 0
  rm -rf "$dest" && mkdir -p "$dest"
  local dl=$cache/debs
  mkdir -p "$dl"
  (cd "$dl" && rm -f ./*.deb && apt-get download "$pkg" >/dev/null 2>&1) || {
    (cd "$dl" && apt-get update -qq >/dev/null 2>&1; apt-get download "$pkg" >/dev/null) || {
      echo "vm: cannot download $pkg" >&2; exit 1; }
  }
  dpkg-deb --fsys-tarfile "$dl"/*.deb | tar -x -C "$dest" --wildcards "$@"
  rm -f "$dl"/*.deb
  touch "$dest/.done"
}

kernel_pkg=$(apt-cache depends "linux-image-$deb_arch:$deb_arch" 2>/dev/null |
             sed -n 's/^ *Depends: \(linux-image-6\.1[^ ]*\).*/\1/p' | head -1)
if [[ -z $kernel_pkg ]]; then
  apt-get update -qq >/dev/null 2>&1 || true
  kernel_pkg=$(apt-cache depends "linux-image-$deb_arch:$deb_arch" 2>/dev/null |
               sed -n 's/^ *Depends: \(linux-image-6\.1[^ ]*\).*/\1/p' | head -1)
fi
[[ -n $kernel_pkg ]] || { echo "vm: apt-cache names no linux-image-$deb_arch" >&2; exit 1; }
kernel_pkg=${kernel_pkg%%:*}
kver=${kernel_pkg#linux-image-}
kdir=$cache/$kernel_pkg
fetch "$kernel_pkg:$deb_arch" "$kdir" './boot/vmlinuz-*' './lib/modules/*/modules.*' \
  './lib/modules/*/kernel/sound/*' './lib/modules/*/kernel/drivers/virtio/*' \
  './lib/modules/*/kernel/net/9p/*' './lib/modules/*/kernel/fs/9p/*' \
  './lib/modules/*/kernel/fs/netfs/*' './lib/modules/*/kernel/fs/fscache/*'
fetch "busybox-static:$deb_arch" "$cache/busybox" ./bin/busybox
fetch "alsa-utils:$deb_arch" "$cache/alsa-utils" ./usr/bin/amixer ./usr/sbin/alsactl \
  './usr/share/alsa/init/*'
[[ -f $kdir/lib/modules/$kver/modules.dep ]] || depmod -b "$kdir" "$kver"

# x86_64: the kernel inside the bzImage is an xz stream; decompressed it boots through its PVH
# entry, which skips the decompressor (several seconds under emulation).
kernel=$kdir/boot/vmlinuz-$kver
if [[ $arch == x86_64 ]]; then
  if [[ ! -s $kdir/vmlinux ]]; then
    off=$(LC_ALL=C grep -abo $'\xfd7zXZ\x00' "$kernel" | head -1 | cut -d: -f1)
    tail -c +$((off + 1)) "$kernel" | xz -dc 2>/dev/null >"$kdir/vmlinux.part" || true
    mv "$kdir/vmlinux.part" "$kdir/vmlinux"
  fi
  if readelf -n "$kdir/vmlinux" 2>/dev/null | grep -q 'Unknown note type: (0x00000012)'; then
    kernel=$kdir/vmlinux
  fi
fi
if [[ -n $print_only ]]; then
  printf '%s\n' "$kernel" "$kdir/lib/modules/$kver"
  exit 0
fi

# The base initramfs: busybox, modules, loader and libraries, ALSA tools and configuration.
# Rebuilt when the build tree's ELF files or this script change.
img=$cache/initramfs
base=$cache/base.cpio.gz
stamp=$(sha1sum "$0" | cut -c1-12)
newer=$( [[ -f $base ]] && find "$build" -type f \( -perm -u+x -o -name '*.so*' \) -newer "$base" \
           2>/dev/null | head -1 || true)
if [[ ! -f $base || $(cat "$cache/base.stamp" 2>/dev/null) != "$stamp" || -n $newer ]]; then
  rm -rf "$img" && mkdir -p "$img"/{bin,dev,proc,sys,tmp,etc,lib/modules,var/lib/alsa,usr/share}
  cp "$cache/busybox/bin/busybox" "$img/bin/busybox"
  cp "$cache/alsa-utils/usr/bin/amixer" "$cache/alsa-utils/usr/sbin/alsactl" "$img/bin/"
  cp -r /usr/share/alsa "$img/usr/share/alsa"
  cp -r "$cache/alsa-utils/usr/share/alsa/init" "$img/usr/share/alsa/" 2>/dev/null || true

  # Modules in load order, from modules.dep (Debian 12 ships them uncompressed; an .xz one is
  # unpacked because busybox insmod takes plain ELF only).
  mods=()
  for m in virtio_pci 9pnet_virtio 9p snd-aloop; do
    while read -r _ path _; do
      base_name=$(basename "$path")
      if [[ ! -f $img/lib/modules/${base_name%.xz} ]]; then
        case $path in
          *.xz) xz -dc "$path" >"$img/lib/modules/${base_name%.xz}" ;;
          *) cp "$path" "$img/lib/modules/" ;;
        esac
        mods+=("${base_name%.xz}")
      fi
    done < <(modprobe -d "$kdir" -S "$kver" --show-depends "$m" | grep '^insmod')
  done
  printf '%s\n' "${mods[@]}" >"$img/lib/modules/order"

  # Shared libraries: NEEDED of every ELF file of the build tree and the tools, resolved in the
  # target's multiarch directories; the build tree's own libraries are reached through the
  # share at their RUNPATH.
  libdirs=(/usr/lib/$triple /lib/$triple)
  declare -A seen=()
  queue=()
  while IFS= read -r -d '' f; do
    head -c 4 "$f" 2>/dev/null | grep -q $'\x7fELF' && queue+=("$f")
  done < <(find "$build" -type f \( -perm -u+x -o -name '*.so*' \) -print0 2>/dev/null)
  queue+=("$img/bin/amixer" "$img/bin/alsactl")
  mkdir -p "$img/lib/$triple" "$img/usr/lib"
  ln -s "../lib/$triple" "$img/usr/lib/$triple"
  while [[ ${#queue[@]} -gt 0 ]]; do
    f=${queue[0]}
    queue=("${queue[@]:1}")
    for lib in $(readelf -d "$f" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ -n ${seen[$lib]:-} ]] && continue
      seen[$lib]=1
      for d in "${libdirs[@]}"; do
        if [[ -e $d/$lib ]]; then
          cp -L "$d/$lib" "$img/lib/$triple/$lib"
          queue+=("$d/$lib")
          break
        fi
      done
    done
  done
  cp -L "/lib/$triple/$loader" "$img/lib/$loader" 2>/dev/null ||
    cp -L "/usr/lib/$triple/$loader" "$img/lib/$loader"
  [[ $arch == x86_64 ]] && mkdir -p "$img/lib64" && ln -sf "../lib/$loader" "$img/lib64/$loader"
  # alsa-lib's own modules directory (none needed for hw:, but its absence is logged).
  echo "/lib/$triple" >"$img/etc/ld.so.conf"

  cat >"$img/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
. /vm/env
echo; echo "VC7E-VM-BEGIN"
for m in $(cat /lib/modules/order); do
  case $m in
    snd-aloop.ko) ;;
    *) insmod /lib/modules/$m || echo "vm: $m did not load" ;;
  esac
done
mkdir -p "$VM_SHARE"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose share "$VM_SHARE" ||
  echo "vm: the share did not mount"
insmod /lib/modules/snd-aloop.ko id=C7E pcm_substreams=1
i=0
while [ ! -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
cd "$VM_SHARE"
sh /vm/cmd </dev/null
echo "VC7E-VM-END rc=$?"
sync
poweroff -f
EOF
  chmod +x "$img/init"
  # Unplug and replug the card: the module out and in again, waiting for the control device.
  cat >"$img/bin/vm-replug" <<'EOF'
#!/bin/busybox sh
rmmod snd_aloop || exit 1
i=0
while [ -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
insmod /lib/modules/snd-aloop.ko id=C7E pcm_substreams=1 || exit 1
i=0
while [ ! -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -e /dev/snd/controlC0 ]
EOF
  chmod +x "$img/bin/vm-replug"
  (cd "$img" && find . | cpio -o -H newc --quiet | gzip -1) >"$base"
  echo "$stamp" >"$cache/base.stamp"
fi

# The command as a second archive appended to the base one (the kernel unpacks both).
run=$(mktemp -d "$cache/run.XXXXXX")
log=$run/console.log
qemu_pid=
cleanup() {
  if [[ -n $qemu_pid ]]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  if [[ -n ${show_pid:-} ]]; then kill "$show_pid" 2>/dev/null || true; fi
  if [[ -z ${VC7E_VM_KEEP:-} ]]; then rm -rf "$run"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$run/img/vm"
if [[ $# -gt 0 ]]; then
  printf '%s\n' "$*" >"$run/img/vm/cmd"
else
  echo 'amixer -D hw:C7E info' >"$run/img/vm/cmd"
fi
{
  printf 'export VM_SHARE=%q\n' "$root"
  printf 'export VC7E_VM_ARCH=%q\n' "$arch"
  printf 'export VC7E_VM_BUILD=%q\n' "$build"
  printf 'export HOME=/tmp\n'
} >"$run/img/vm/env"
(cd "$run/img" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/cmd.cpio.gz"
cat "$base" "$run/cmd.cpio.gz" >"$run/initrd.gz"

append="console=$console quiet loglevel=3 panic=-1"
share=(-fsdev "local,id=share,path=$root,security_model=none"
       -device "virtio-9p-pci,fsdev=share,mount_tag=share")
case $arch in
  aarch64) machine=(-M virt -cpu cortex-a57 -smp 2 -m 1024) ;;
  x86_64)  machine=(-M q35 -cpu max -smp 2 -m 1024) ;;
esac
# The timeout kills the VM however the command inside behaves; -no-reboot turns a panic or a
# reboot into an exit.
timeout -k 5 "$timeout_s" "$qemu" "${machine[@]}" -accel tcg -nographic -no-reboot \
  -kernel "$kernel" -initrd "$run/initrd.gz" -append "$append" "${share[@]}" \
  -nic none -monitor none -serial stdio </dev/null >"$log" 2>&1 &
qemu_pid=$!

# On a terminal it is passed on as it comes, in the background, so that a signal to this script
# is handled at once (bash runs traps only between foreground commands), and the VM goes with
# it. Into a file or a pipe it is passed on whole once the VM has ended: following the log can
# end before its last lines are read, and a run's summary must not go missing.
show_pid=
if [[ -t 1 ]]; then
  tail -n +1 -f --pid="$qemu_pid" "$log" 2>/dev/null | vm_command_output &
  show_pid=$!
fi
wait "$qemu_pid" && qemu_rc=0 || qemu_rc=$?
if [[ -n $show_pid ]]; then
  wait "$show_pid" || true
else
  vm_command_output <"$log"
fi
qemu_pid=
rc=0
vm_command_status "vm: $arch" "$log" "$qemu_rc" "$timeout_s" || rc=$?
exit "$rc"
