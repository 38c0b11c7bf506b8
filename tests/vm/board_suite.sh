#!/bin/sh
# SPDX-License-Identifier: MIT
# The board suite, run by scripts/vm-board.sh inside an arm64 VM whose root holds Debian's
# packages only (root, the repository at its host path over 9p, busybox syslogd writing
# /var/log/messages, the card C7E from snd-aloop). The project's packages are installed here by
# dpkg and everything after runs from where they put it:
#   install   the previous version (PREV_DIR) by dpkg -i: installed, the ldconfig trigger run;
#   upgrade   the board's override placed in /etc/dynamic/vantrel/conf/lib/, then the packages
#             of NEW_DIR over it: the override kept as the board wrote it, every packaged file
#             (the shipped default among them, which differs between the two) as the new
#             version ships it;
#   files     each file a board uses, where it belongs and owned by its package, the plug-in's
#             libraries resolved from the installed packages;
#   status    c7ectl status naming the installed plug-in and the configuration files the
#             library loaded;
#   syslog    every library message the console shows reaching the syslog daemon's file with
#             its priority;
#   serve     c7ectl serve on the loopback answering the page's requests (curl), writing the
#             card, with nothing but the packages' files mapped, and stopping cleanly;
#   kernel    the kernel suite's stages that need no build tree (sessions, alsa, faults,
#             replug, monitor) with the installed console, c7e-kcard and emulated codec;
#   remove    dpkg -r: the packages' files gone, the ld.so cache without them, the override kept;
#   purge     dpkg -P: dpkg knows nothing of them and nothing of the project is left but the
#             board's override and the directories holding it.
# The stages run in this order; each needs the ones before it.
#
# Usage: tests/vm/board_suite.sh PREV_DIR NEW_DIR [STAGE...]
set -u
prev=$1
new=$2
shift 2
stages=${*:-install upgrade files status syslog serve kernel remove purge}
src=$(pwd)
triple=aarch64-linux-gnu
lib=/usr/lib/$triple
shipped=/usr/share/vantrel/conf/lib/c7e.json
override=/etc/dynamic/vantrel/conf/lib/c7e.json
examples=/usr/share/doc/vantrel-c7e-tools/examples
ours="libvantrel-c7e0 libvantrel-c7e-dev vantrel-c7e-tools vantrel-c7e-emu vantrel-platform-standins"
card=C7E
work=/tmp/board-suite
mkdir -p "$work"
passed=0
failed=0

ok() { passed=$((passed + 1)); echo "PASS $1"; }
bad() { failed=$((failed + 1)); echo "FAIL $1"; }
check() { # check NAME COMMAND...: the command's success is the case's
  name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then ok "$name"; else bad "$name"; cat "$work/check.out"; fi
}

version_of() { dpkg-deb -f "$(ls "$1"/libvantrel-c7e0_*.deb)" Version; }
prev_version=$(version_of "$prev")
new_version=$(version_of "$new")

# Each of our packages installed at VERSION, and dpkg with nothing half-done.
installed_at() {
  for p in $ours; do
    s=$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$p" 2>&1)
    [ "$s" = "ii $1" ] || { echo "$p: $s"; return 1; }
  done
  [ -z "$(dpkg --audit)" ] || { dpkg --audit; return 1; }
}

# The package that owns PATH (merged /usr: dpkg may know a library under /lib).
owner() {
  { dpkg-query -S "$1" 2>/dev/null ||
    case $1 in /usr/lib/*) dpkg-query -S "${1#/usr}" 2>/dev/null ;; esac; } |
    sed -n 's/: .*//p' | sed 's/:arm64//g' | head -n 1
}

# The card's cells, from their initial values, with the installed c7e-kcard.
reset_card() {
  vm-replug >/dev/null 2>&1 && c7e-kcard add >"$work/kcard.log" 2>&1 ||
    { cat "$work/kcard.log"; return 1; }
}

# wait_for FILE TEXT: until the text is in the file (at most 30 s, so a hang fails the case).
wait_for() {
  i=0
  while ! grep -qF "$2" "$1" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  grep -qF "$2" "$1" 2>/dev/null
}

stage_install() {
  if dpkg -i "$prev"/*.deb >"$work/install.log" 2>&1; then ok "dpkg -i $prev_version"; else
    bad "dpkg -i $prev_version"; tail -n 30 "$work/install.log"; fi
  check "installed at $prev_version, dpkg --audit clean" installed_at "$prev_version"
  # libvantrel-c7e0's trigger ran ldconfig: the loader's cache names the plug-in and the platform.
  ldconfig -p >"$work/ldcache"
  for so in libvantrel_c7e.so.0 libvantrel_common.so.0 libcutils.so.0 libsigproc.so.0; do
    check "ld.so cache: $so in $lib" grep -Eq "^	$so \(.*\) => (/usr)?/lib/$triple/$so\$" \
      "$work/ldcache"
  done
}

stage_upgrade() {
  # The board's override (the tools' worked example), written before the upgrade.
  cp "$examples/board.json" "$override" || bad "the override could not be placed"
  md5sum "$override" >"$work/override.md5"
  dpkg-deb --fsys-tarfile "$(ls "$new"/libvantrel-c7e0_*.deb)" |
    tar -xO ".$shipped" >"$work/shipped.new"
  check "the previous default differs from the new one" sh -c "! cmp -s '$shipped' '$work/shipped.new'"
  if dpkg -i "$new"/*.deb >"$work/upgrade.log" 2>&1; then
    ok "dpkg -i $new_version over $prev_version"
  else bad "dpkg -i $new_version over $prev_version"; tail -n 30 "$work/upgrade.log"; fi
  check "installed at $new_version, dpkg --audit clean" installed_at "$new_version"
  check "the board's override kept through the upgrade" md5sum -c "$work/override.md5"
  check "the override belongs to no package" sh -c "! dpkg-query -S '$override'"
  check "the shipped default replaced by the new one" cmp "$work/shipped.new" "$shipped"
  # Every file of every package as the new version ships it (dpkg's own md5sums).
  check "dpkg --verify: every packaged file as shipped" sh -c "out=\$(dpkg --verify $ours) &&
    [ -z \"\$out\" ] || { echo \"\$out\"; exit 1; }"
  conffiles=$(dpkg-query -W -f='${Conffiles}' $ours)
  [ -n "$conffiles" ] || conffiles="none (the override is the board's own file)"
  echo "INFO conffiles of the package set: $conffiles"
  for p in $ours; do dpkg -L "$p" >"$work/list.$p"; done
}

# Where a board finds each file, and which package holds it.
stage_files() {
  while read -r p f; do
    if [ -e "$f" ] && [ "$(owner "$f")" = "$p" ]; then ok "$f from $p"; else
      bad "$f from $p: $(ls -ld "$f" 2>&1), owned by '$(owner "$f")'"
      grep -E 'libvantrel_c7e|c7ectl|c7e-kcard|vantrel_emu' "$work/list.$p" 2>/dev/null | head
    fi
  done <<EOF
libvantrel-c7e0 $lib/libvantrel_c7e.so.0
libvantrel-c7e0 $shipped
libvantrel-c7e0 /etc/dynamic/vantrel/conf/lib
vantrel-c7e-tools /usr/bin/c7ectl
vantrel-c7e-tools /usr/bin/c7e-kcard
vantrel-c7e-tools /usr/share/man/man1/c7ectl.1.gz
vantrel-c7e-tools $examples/board.json
vantrel-c7e-emu $lib/libvantrel_emu.so.0
vantrel-c7e-emu $lib/alsa-lib/libasound_module_ctl_vantrel_emu.so
vantrel-c7e-emu /usr/share/vantrel_emu/asound.conf
vantrel-platform-standins $lib/libvantrel_common.so.0
vantrel-platform-standins $lib/libcutils.so.0
vantrel-platform-standins $lib/libsigproc.so.0
libvantrel-c7e-dev $lib/libvantrel_c7e.so
libvantrel-c7e-dev $lib/pkgconfig/libvantrel_c7e.pc
EOF
  # The loader resolves every library of the plug-in and the console to a packaged file.
  for elf in $lib/libvantrel_c7e.so.0 /usr/bin/c7ectl /usr/bin/c7e-kcard; do
    ldd "$elf" >"$work/ldd.out" 2>&1
    strays=$(sed -n 's/.* => \(\/[^ ]*\) .*/\1/p' "$work/ldd.out" | while read -r so; do
      [ -n "$(owner "$(readlink -f "$so")")" ] || echo "$so"; done)
    if ! grep -q 'not found' "$work/ldd.out" && [ -z "$strays" ]; then
      ok "$elf: every library from a package"
    else bad "$elf: libraries not from a package: $strays"; cat "$work/ldd.out"; fi
  done
}

stage_status() {
  reset_card || { bad "status: the card could not be made"; return; }
  c7ectl --card $card -e "init; init-done; status" >"$work/status.out" 2>&1 ||
    { bad "status: the session failed"; cat "$work/status.out"; return; }
  for text in "plug-in: /usr/lib/$triple/libvantrel_c7e.so.0 (c7e)" \
              "card: hw:$card, reachable" "library: loaded, init answered VL_OK" \
              "DSP processing: enabled" \
              "configuration: $shipped: used; override $override: used"; do
    if grep -qF "$text" "$work/status.out"; then ok "status: $text"; else
      bad "status: $text"; cat "$work/status.out"; fi
  done
}

# The console shows the library's messages as "c7e[SEVERITY]: TEXT" and hands them to syslog;
# the daemon writes "... user.SEVERITY c7ectl: TEXT". A session on the card and one on a card
# that is not there give info and err lines.
stage_syslog() {
  reset_card || { bad "syslog: the card could not be made"; return; }
  c7ectl --card $card -e "init; init-done; enhancement music" >/dev/null 2>"$work/log.card"
  # --log-level info: the console otherwise holds back the lines of a card that does not open
  c7ectl --card NOCARD --log-level info -e "init" >/dev/null 2>"$work/log.nocard"
  sed -n 's/^c7e\[\([a-z]*\)\]: \(.*\)/\1 \2/p' "$work/log.card" "$work/log.nocard" \
    >"$work/log.shown"
  for sev in info err; do
    if grep -q "^$sev " "$work/log.shown"; then ok "syslog: the library logged at $sev"; else
      bad "syslog: the library logged nothing at $sev"; cat "$work/log.card" "$work/log.nocard"; fi
  done
  # The last line's arrival means the ones before it arrived (one socket, in order).
  last=$(tail -n 1 "$work/log.shown")
  [ -n "$last" ] && wait_for /var/log/messages "user.${last%% *} c7ectl: ${last#* }"
  missing=0
  while read -r sev text; do
    grep -qF "user.$sev c7ectl: $text" /var/log/messages ||
      { missing=$((missing + 1)); echo "--- not in /var/log/messages: user.$sev c7ectl: $text"; }
  done <"$work/log.shown"
  if [ -s "$work/log.shown" ] && [ $missing = 0 ]; then
    ok "syslog: all $(wc -l <"$work/log.shown") library lines in /var/log/messages with their priority"
  else
    bad "syslog: $missing of $(wc -l <"$work/log.shown") library lines missing"
    tail -n 20 /var/log/messages
  fi
}

stage_serve() {
  reset_card || { bad "serve: the card could not be made"; return; }
  out=$work/serve.out
  c7ectl serve --card $card --listen 127.0.0.1:0 >"$out" 2>"$work/serve.err" &
  pid=$!
  if ! wait_for "$out" "serve: open http://127.0.0.1:"; then
    bad "serve: it does not listen"; cat "$out" "$work/serve.err"; kill $pid; wait $pid; return
  fi
  url=$(sed -n 's|^serve: open \(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' "$out")
  # The page's own requests: its Origin, and the header its level poll sends.
  get() { curl -s -o "$work/body" -w '%{http_code} %{content_type}' \
            -H "Origin: $url" -H "X-C7E-Request: 1" "$url$1"; }
  post() { curl -s -o "$work/body" -w '%{http_code} %{content_type}' -H "Origin: $url" \
             -H "Content-Type: application/json" --data "$2" "$url$1"; }
  answer() { # answer NAME EXPECTED ACTUAL [TEXT]: the status and type, and TEXT in the body
    if [ "$3" = "$2" ] && { [ -z "${4:-}" ] || grep -qF "$4" "$work/body"; }; then ok "serve: $1"
    else bad "serve: $1: $3"; head -c 600 "$work/body"; echo; fi
  }
  answer "GET / is the tuning page" "200 text/html; charset=utf-8" "$(get /)" \
    "<title>c7ectl tuning</title>"
  answer "GET /api/facts" "200 application/json" "$(get /api/facts)" '"sampleRateHz"'
  answer "GET /api/state names the installed plug-in" "200 application/json" \
    "$(get /api/state)" "\"plugin\":\"/usr/lib/$triple/libvantrel_c7e.so.0\""
  amixer -D hw:$card contents >"$work/cells.before"
  answer "POST /api/enhancement" "200 application/json" \
    "$(post /api/enhancement '{"name":"music"}')"
  answer "POST /api/band" "200 application/json" "$(post /api/band \
    '{"chain":"speaker","band":1,"type":"peaking","frequency":1000,"gain":4.5,"q":0.7}')"
  amixer -D hw:$card contents >"$work/cells.after"
  check "serve: the requests wrote the card" sh -c "! cmp -s '$work/cells.before' '$work/cells.after'"
  answer "GET /api/levels" "200 application/json" "$(get /api/levels)"
  # What the running server has mapped: the installed serve program (c7ectl serve execs it)
  # and, for every shared object, a file of a package (a library of a build tree belongs to none).
  check "serve: the process is the installed serve program" \
    test "$(readlink /proc/$pid/exe)" = /usr/libexec/vantrel-c7e/c7ectl-serve
  awk '$6 ~ /^\// { print $6 }' /proc/$pid/maps | sort -u >"$work/maps"
  strays=$(while read -r f; do [ -n "$(owner "$f")" ] || echo "$f"; done <"$work/maps")
  if [ -z "$strays" ] && grep -q "^$lib/libvantrel_c7e.so" "$work/maps"; then
    ok "serve: all $(wc -l <"$work/maps") mapped files from packages, the plug-in from $lib"
  else bad "serve: mapped files from no package: $strays"; cat "$work/maps"; fi
  kill -TERM $pid
  wait $pid
  rc=$?
  if [ $rc = 0 ] && grep -qF "serve: stopped" "$out"; then ok "serve: stops on SIGTERM"; else
    bad "serve: exit $rc on SIGTERM"; cat "$out" "$work/serve.err"; fi
}

# The kernel suite with the installed programs standing where it looks for them.
stage_kernel() {
  tree=$work/installed
  mkdir -p "$tree/tools/kcard" "$tree/emu"
  ln -sf /usr/bin/c7ectl "$tree/tools/c7ectl"
  ln -sf /usr/bin/c7e-kcard "$tree/tools/kcard/c7e-kcard"
  ln -sf /usr/share/vantrel_emu/asound.conf "$tree/emu/asound.conf"
  # Its sessions load the tree's default configuration: the installed one is the same file.
  check "conf/c7e.json is the installed default" cmp "$src/conf/c7e.json" "$shipped"
  VC7E_VM_MAKE_CARD="c7e-kcard add" sh tests/vm/kernel_suite.sh "$tree" \
    sessions alsa faults replug monitor >"$work/kernel.out" 2>&1
  rc=$?
  cat "$work/kernel.out"
  if [ $rc = 0 ]; then ok "kernel suite on the installed files"; else
    bad "kernel suite on the installed files"; fi
}

stage_remove() {
  if dpkg -r $ours >"$work/remove.log" 2>&1; then ok "dpkg -r"; else
    bad "dpkg -r"; tail -n 30 "$work/remove.log"; fi
  left=$(for p in $ours; do
    while read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || echo "$f"; done <"$work/list.$p"; done)
  if [ -z "$left" ]; then ok "dpkg -r: no packaged file left"; else
    bad "dpkg -r: left behind: $left"; fi
  ldconfig -p >"$work/ldcache"
  check "dpkg -r: the ld.so cache without the plug-in" sh -c "! grep -q libvantrel_c7e '$work/ldcache'"
  check "dpkg -r: the board's override kept" md5sum -c "$work/override.md5"
}

stage_purge() {
  if dpkg -P $ours >"$work/purge.log" 2>&1; then ok "dpkg -P"; else
    bad "dpkg -P"; tail -n 30 "$work/purge.log"; fi
  known=$(for p in $ours; do dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "$p" 2>/dev/null
          done | grep -v '^un ' || true)
  if [ -z "$known" ]; then ok "dpkg -P: dpkg knows none of the packages"; else
    bad "dpkg -P: dpkg still knows: $known"; fi
  check "dpkg -P: the board's override kept" md5sum -c "$work/override.md5"
  # Every path the packages held is gone, unless another package holds it (a shared directory)
  # or it holds the override.
  left=$(cat "$work"/list.* | sort -u | while read -r f; do
    [ -e "$f" ] && [ "$f" != /. ] || continue
    case $override in "$f"/*) continue ;; esac
    [ -n "$(owner "$f")" ] || echo "$f"
  done)
  if [ -z "$left" ]; then ok "dpkg -P: nothing of the packages' paths left"; else
    bad "dpkg -P: left behind: $left"; fi
  # And nothing named after the project anywhere in the root but the override's own path
  # (dpkg's database included).
  find / -xdev \( -path /tmp -o -path /proc -o -path /vm \) -prune -o \
    \( -iname '*vantrel*' -o -name 'c7e*' -o -name '*[-_]c7e*' \) -print | sort >"$work/found"
  strays=$(while read -r f; do
    case $override in "$f" | "$f"/*) continue ;; esac
    echo "$f"; done <"$work/found")
  if [ -z "$strays" ]; then ok "dpkg -P: find / finds only the override's path"; else
    bad "dpkg -P: find / finds: $strays"; fi
}

for s in $stages; do
  echo "== board suite: $s"
  "stage_$s"
done
echo "board suite: $passed passed, $failed failed"
[ $failed -eq 0 ]
