#!/bin/sh
# SPDX-License-Identifier: MIT
# The suite against a kernel card, run inside the VM by scripts/vm.sh (busybox sh, root, the
# repository at its host path, the card C7E from snd-aloop):
#   1. differential: the same console sessions (the demo, tests/vm/sessions) and the reliability
#      suite's fault-free session on the emulated codec and on the kernel card give the same
#      results, output, log lines and cells (read back through hctl);
#   2. the console session tests with VC7E_TEST_CARD=C7E (cases that need the emulated codec's
#      journal, faults or signal model skip with the reason);
#   3. the end-to-end suite on the emulated codec inside the target's kernel, and again with
#      VC7E_TEST_CARD=C7E on the kernel card (cells read back through hctl);
#   4. amixer, alsactl store and alsactl restore on the kernel card;
#   5. faults the kernel makes: a locked element, a read-only one, one removed mid-session;
#   6. the card unplugged and replugged under a running library (the device unbound and bound);
#   7. c7ectl monitor on the kernel card sees what other processes write (amixer cset, the
#      console's controls set), decoded.
# Left to the host run (they need the emulated codec's journal or fault injection, which a
# kernel card has no counterpart for): the layer suites, the reliability sweeps, the emulator's
# own tests, and the e2e cases that check the journal, the signal model or program variants.
#
# Usage: tests/vm/kernel_suite.sh BUILD_DIR [STAGE...]
#   (stages: diff console e2e alsa faults replug monitor; sessions is diff without the
#   reliability session)
set -u
build=$1
shift
stages=${*:-diff console e2e alsa faults replug monitor}
src=$(pwd)
card=C7E
console=$build/tools/c7ectl
emu_conf=$build/emu/asound.conf
work=/tmp/kernel-suite
mkdir -p "$work"
passed=0
failed=0
skipped=0

ok() { passed=$((passed + 1)); echo "PASS $1"; }
bad() { failed=$((failed + 1)); echo "FAIL $1"; }

# The DSP program's cells on the card, from its initial values: the card module is loaded
# afresh (no user controls left), then the card command adds the program.
make_card=${VC7E_VM_MAKE_CARD:-}
reset_card() {
  vm-replug >/dev/null 2>&1 || return 1
  sh -c "$make_card" >"$work/make_card.log" 2>&1 || { cat "$work/make_card.log"; return 1; }
}

# The console's text, normalised to name the kernel card; the total of `controls` is left out,
# since the kernel card carries its driver's own PCM controls besides the program's cells.
normalise() {
  sed -e 's/hw:emu/hw:C7E/g' -e 's/^init emu: /init C7E: /' \
      -e 's/^controls: \([0-9]*\) of [0-9]* on /controls: \1 on /' "$1"
}

# Every mixer cell of a card as amixer reads it through hctl: "name: values" sorted by name,
# without numids and access flags (the card's own PCM-interface controls are left out).
cells() {
  amixer -D "$1" contents | awk '
    /^numid=/ { keep = ($0 ~ /iface=MIXER/); name = $0; sub(/.*name=/, "", name); next }
    keep && /^  : values=/ { v = $0; sub(/^  : values=/, "", v); print name ": " v }' | sort
}

# session_pair NAME START SCRIPT...: one session on each card, then every cell read back. START
# is a script that initialises the library ("init" for a bare one); the shipped configuration
# is loaded after it, as the demo's replay does.
session_pair() {
  name=$1
  start=$2
  shift 2
  if [ "$start" = init ]; then args="-e init"; else
    grep -v -e '^ *emu ' -e '^ *levels ' "$start" >"$work/$name.start"
    args="-f $work/$name.start"
  fi
  args="$args -e config $src/conf/c7e.json"
  for f in "$@"; do
    # Emulator-only commands and level readbacks (the emulated codec models a signal; the
    # kernel card's readback cells hold what the program starts with) stay out.
    grep -v -e '^ *emu ' -e '^ *levels ' "$f" >"$work/$name.$(basename "$f")"
    args="$args -f $work/$name.$(basename "$f")"
  done
  # The emulated card lives in a state file, so that amixer reads it after the session.
  rm -f "$work/emu.state"
  # shellcheck disable=SC2086
  ALSA_CONFIG_PATH=$emu_conf VANTREL_EMU_STATE=$work/emu.state \
    "$console" -k $args \
    >"$work/$name.emu.out" 2>"$work/$name.emu.err"
  echo "status $?" >>"$work/$name.emu.out"
  ALSA_CONFIG_PATH=$emu_conf VANTREL_EMU_STATE=$work/emu.state cells hw:emu >"$work/$name.emu.cells"
  reset_card || { bad "diff $name: the card could not be made"; return; }
  # shellcheck disable=SC2086
  "$console" --card $card -k $args \
    >"$work/$name.kernel.out" 2>"$work/$name.kernel.err"
  echo "status $?" >>"$work/$name.kernel.out"
  cells hw:$card >"$work/$name.kernel.cells"
  same=1
  [ -s "$work/$name.kernel.cells" ] || { same=0; echo "--- $name: no cells read back"; }
  for s in out err cells; do
    normalise "$work/$name.emu.$s" >"$work/$name.emu.$s.n"
    normalise "$work/$name.kernel.$s" >"$work/$name.kernel.$s.n"
    if ! diff -u "$work/$name.emu.$s.n" "$work/$name.kernel.$s.n" >"$work/$name.$s.diff"; then
      same=0
      echo "--- $name: std$s differs (emulated codec -, kernel card +)"
      head -n 40 "$work/$name.$s.diff"
    fi
  done
  if [ $same = 1 ]; then ok "diff $name"; else bad "diff $name"; fi
}

stage_diff() {
  # The reliability suite's fault-free session through the port tables, recorded on each card.
  bin=$build/tests/reliability/reliability_card_session_test
  ALSA_CONFIG_PATH=$emu_conf VC7E_SESSION_RECORD=$work/session.emu "$bin" >"$work/session.log" 2>&1 ||
    { bad "diff reliability session on the emulated codec"; tail -n 30 "$work/session.log"; }
  if reset_card && VC7E_TEST_CARD=$card VC7E_SESSION_RECORD=$work/session.kernel "$bin" \
       >"$work/session.log" 2>&1; then
    if diff -u "$work/session.emu" "$work/session.kernel" >"$work/session.diff"; then
      ok "diff reliability session"
    else
      bad "diff reliability session"
      echo "--- reliability session differs (emulated codec -, kernel card +)"
      head -n 40 "$work/session.diff"
    fi
  else
    bad "diff reliability session on the kernel card"
    tail -n 30 "$work/session.log"
  fi
  stage_sessions
}

# The console sessions of the differential stage alone (they need no test binary of the build
# tree: the board suite runs them with the installed console).
stage_sessions() {
  session_pair demo "$src/tools/demo/startup.c7e" "$src/tools/demo/session.c7e"
  for f in "$src"/tests/vm/sessions/*.c7e; do
    session_pair "$(basename "$f" .c7e)" init "$f"
  done
}

# Every case of a gtest binary in its own process, as ctest runs them.
run_gtest() {
  label=$1
  bin=$2
  "$bin" --gtest_list_tests | awk '
    /^[^ ]/ { suite = $1; next }
    /^  /   { print suite $1 }' >"$work/$label.list"
  while read -r t; do
    "$bin" --gtest_filter="$t" >"$work/case.log" 2>&1
    rc=$?
    if [ $rc -ne 0 ]; then
      bad "$label $t"
      tail -n 30 "$work/case.log"
    elif grep -q '^\[  SKIPPED \]' "$work/case.log"; then
      skipped=$((skipped + 1))
      echo "SKIP $label $t: $(grep -m1 -A0 'Skipped' "$work/case.log" | sed 's/.*Skipped//')$(
        grep -m1 'on a kernel card\|needs\|not installed' "$work/case.log")"
    else
      ok "$label $t"
    fi
  done <"$work/$label.list"
}

stage_console() {
  VC7E_TEST_CARD=$card VC7E_TEST_CARD_RESET="vm-replug >/dev/null && $make_card >/dev/null" \
    run_gtest console "$build/tests/c7ectl/c7ectl_session_tests"
}

# The end-to-end suite twice: on the emulated codec inside the target's kernel, and on the
# kernel card (cases that need the emulator's journal, signals or variants skip there).
stage_e2e() {
  ALSA_CONFIG_PATH=$emu_conf run_gtest e2e "$build/tests/e2e/e2e_tests"
  VC7E_TEST_CARD=$card VC7E_TEST_CARD_RESET="vm-replug >/dev/null && $make_card >/dev/null" \
    run_gtest e2e-kernel "$build/tests/e2e/e2e_tests"
}

# amixer lists and sets the cells; alsactl store keeps them, restore brings them back.
stage_alsa() {
  reset_card || { bad "alsa: the card could not be made"; return; }
  n=$(amixer -D hw:$card controls | grep -c "iface=MIXER")
  want=$(grep -c '^\(bytes\|integer\|boolean\|enumerated\) ' "$src/emu/programs/c7e.program")
  if [ "$n" = "$want" ]; then ok "amixer lists the program's $want cells"; else
    bad "amixer lists $n mixer controls, the program has $want"; fi
  if amixer -D hw:$card sset "DAC Playback Mux" DSP >/dev/null &&
     amixer -D hw:$card sget "DAC Playback Mux" | grep -q "Item0: 'DSP'"; then
    ok "amixer sets an enumerated cell by item"
  else bad "amixer sets an enumerated cell by item"; fi
  "$console" --card $card -e "init; init-done; amp out -20; eq out comp 0 peak 1000 6" \
    >"$work/alsa.out" 2>&1 || { bad "alsa: console session"; cat "$work/alsa.out"; }
  amixer -D hw:$card contents >"$work/before.txt"
  if alsactl -f "$work/card.state" store $card 2>"$work/store.err"; then
    ok "alsactl store"
  else bad "alsactl store"; cat "$work/store.err"; fi
  "$console" --card $card -e "init; amp out 0; eq out comp 0 peak 2000 -6" >/dev/null 2>&1
  amixer -D hw:$card contents >"$work/changed.txt"
  alsactl -f "$work/card.state" restore $card >"$work/restore.err" 2>&1
  amixer -D hw:$card contents >"$work/after.txt"
  if cmp -s "$work/before.txt" "$work/changed.txt"; then
    bad "alsa: the second session changed nothing"
  elif cmp -s "$work/before.txt" "$work/after.txt"; then
    ok "alsactl restore brings back every cell"
  else
    bad "alsactl restore brings back every cell"
    diff -u "$work/before.txt" "$work/after.txt" | head -n 30
  fi
}

# The card goes away under a running session and comes back: the driver's device unbound
# (the kernel disconnects every open handle at once; the unbind itself waits until the last
# one is closed) and bound again, the program's cells added anew.
stage_replug() {
  reset_card || { bad "replug: the card could not be made"; return; }
  dev=/sys/bus/platform/drivers/snd_aloop
  fifo=$work/console.in
  rm -f "$fifo" && mkfifo "$fifo"
  "$console" --card $card -k <"$fifo" >"$work/replug.out" 2>"$work/replug.err" &
  pid=$!
  exec 3>"$fifo"
  answered() { # answered TEXT COUNT: wait until COUNT console lines start with TEXT
    i=0
    while [ "$(grep -c "^$1" "$work/replug.out")" -lt "$2" ] && [ $i -lt 300 ]; do
      sleep 0.1; i=$((i + 1)); done
  }
  echo "init" >&3
  echo "eq out comp 0 peak 1000 3" >&3
  answered "eq out: " 1
  echo snd_aloop.0 >"$dev/unbind" &
  unbind=$!
  i=0
  while [ -e /dev/snd/controlC0 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  echo "eq out comp 0 peak 1000 4" >&3
  echo "controls DCInpAlg1" >&3
  answered "controls: " 1
  wait $unbind
  echo snd_aloop.0 >"$dev/bind"
  i=0
  while [ ! -e /dev/snd/controlC0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  sh -c "$make_card" >/dev/null 2>&1
  echo "eq out comp 0 peak 1000 5" >&3
  echo "controls DCInpAlg1" >&3
  answered "controls: " 2
  echo "quit" >&3
  exec 3>&-
  wait $pid
  out=$(cat "$work/replug.out")
  expect() {
    if printf '%s\n' "$out" | grep -qF "$1"; then ok "replug: $1"; else
      bad "replug: $1"; cat "$work/replug.out" "$work/replug.err"; fi
  }
  expect "init C7E: VL_OK"
  expect "eq out: VL_ERR_FAILED"
  expect "controls: cannot read hw:C7E"
  expect "DCInpAlg1 [bytes 4] 28.0 13099021 (0xC7E00D)"
  # After the replug the library opens the card again and writes.
  if [ "$(printf '%s\n' "$out" | grep -c '^eq out: VL_OK')" = 2 ]; then ok "replug: writes again"
  else bad "replug: writes again"; cat "$work/replug.out" "$work/replug.err"; fi
}

# Faults the kernel makes for real: an element locked by another process, a read-only one,
# one removed in the middle of a session. The write is refused and reported, the cell keeps
# its value, and the write cache does not take the refused value (the same request, once
# the element is writable again, is written).
stage_faults() {
  kcard=$build/tools/kcard/c7e-kcard
  band="eq out comp 1 raw 0.5 -0.25 0.125 -1.5 0.75"
  written="SpEQBand1 [bytes 20] biquad b0=0.500000"
  initial="SpEQBand1 [bytes 20] biquad b0=1.000000"
  fault_session() { # fault_session NAME: console on the fifo, first "init; BAND" answered
    fifo=$work/$1.in
    rm -f "$fifo" && mkfifo "$fifo"
    # Without the lock's fd 4: the lock ends when its standard input's last writer closes.
    "$console" --card $card -k <"$fifo" >"$work/$1.out" 2>"$work/$1.err" 4>&- &
    console_pid=$!
    exec 3>"$fifo"
  }
  answered() {
    i=0
    while [ "$(grep -c "^$2" "$work/$1.out")" -lt "$3" ] && [ $i -lt 300 ]; do
      sleep 0.1; i=$((i + 1)); done
  }
  finish() { echo quit >&3; exec 3>&-; wait $console_pid; }
  expect() { # expect NAME TEXT
    if grep -qF "$2" "$work/$1.out" "$work/$1.err"; then ok "$1: $2"; else
      bad "$1: $2"; cat "$work/$1.out" "$work/$1.err"; fi
  }

  reset_card || { bad "faults: the card could not be made"; return; }
  # The lock holds while its standard input stays open.
  rm -f "$work/lock.in" && mkfifo "$work/lock.in"
  "$kcard" lock SpEQBand1 <"$work/lock.in" >"$work/lock.out" 2>&1 &
  lock_pid=$!
  exec 4>"$work/lock.in"
  i=0
  while ! grep -q "locked SpEQBand1" "$work/lock.out" && [ $i -lt 300 ]; do
    sleep 0.1; i=$((i + 1)); done
  fault_session locked
  echo "init" >&3
  echo "$band" >&3
  echo "controls SpEQBand1" >&3
  answered locked "controls: " 1
  exec 4>&-
  wait $lock_pid
  echo "$band" >&3
  echo "controls SpEQBand1" >&3
  answered locked "controls: " 2
  finish
  expect locked "eq out: VL_ERR_FAILED"
  expect locked "$initial"
  if [ "$(grep -c '^eq out: VL_OK' "$work/locked.out")" = 1 ] &&
     grep -qF "$written" "$work/locked.out"; then
    ok "locked: the refused value is written once the lock is gone"
  else bad "locked: the refused value is written once the lock is gone"; cat "$work/locked.out"; fi

  vm-replug >/dev/null 2>&1 && "$kcard" add --read-only SpEQBand1 >/dev/null ||
    { bad "faults: the read-only card could not be made"; return; }
  fault_session readonly
  echo "init" >&3
  echo "$band" >&3
  echo "controls SpEQBand1" >&3
  answered readonly "controls: " 1
  finish
  expect readonly "eq out: VL_ERR_FAILED"
  expect readonly "SpEQBand1 [bytes 20] biquad b0=0.000000"

  reset_card || { bad "faults: the card could not be made"; return; }
  fault_session removed
  echo "init" >&3
  echo "$band" >&3
  answered removed "eq out: " 1
  "$kcard" remove-one SpEQBand1 >/dev/null || bad "removed: remove-one"
  echo "eq out comp 1 raw 0.25 0 0 0 0" >&3
  echo "eq out comp 2 raw 0.25 0 0 0 0" >&3
  answered removed "eq out: " 3
  finish
  if [ "$(sed -n 's/^eq out: //p' "$work/removed.out" | cut -d' ' -f1 | tr '\n' ' ')" = \
       "VL_OK VL_ERR_FAILED VL_OK " ]; then
    ok "removed: the removed cell fails, the others are written"
  else bad "removed: the removed cell fails, the others are written"; cat "$work/removed.out" \
    "$work/removed.err"; fi
}

# A monitor on the kernel card and two writers in other processes, started once it says it is
# listening; it ends by itself after the two events it was given.
stage_monitor() {
  reset_card || { bad "monitor: the card could not be made"; return; }
  out=$work/monitor.out
  : >"$out"
  "$console" --card $card monitor --count 2 >"$out" 2>&1 &
  pid=$!
  seen() { # seen TEXT: wait until the monitor printed TEXT (or it ended)
    i=0
    while ! grep -qF "$1" "$out" && kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do
      sleep 0.1; i=$((i + 1)); done
    grep -qF "$1" "$out"
  }
  if ! seen "monitor: listening on hw:$card"; then
    bad "monitor: it does not listen"; cat "$out"; kill $pid 2>/dev/null; return
  fi
  amixer -D hw:$card cset name='Headphone Playback Volume' 10,11 >/dev/null ||
    bad "monitor: amixer cset"
  "$console" --card $card controls set "DAC Playback Mux" DSP >/dev/null ||
    bad "monitor: controls set"
  seen "monitor: 2 events" || kill $pid 2>/dev/null
  wait $pid
  rc=$?
  for text in "Headphone Playback Volume [integer 2, 0..63] 10 11 (-47.00 dB, -46.00 dB)" \
              "DAC Playback Mux [enumerated 2 items: AIFIN | DSP] DSP" "monitor: 2 events"; do
    if grep -qF "$text" "$out"; then ok "monitor: $text"; else bad "monitor: $text"; cat "$out"; fi
  done
  if [ $rc = 0 ]; then ok "monitor: exit 0"; else bad "monitor: exit $rc"; fi
}

for s in $stages; do
  echo "== kernel suite ($VC7E_VM_ARCH): $s"
  "stage_$s"
done
echo "kernel suite ($VC7E_VM_ARCH): $passed passed, $failed failed, $skipped skipped"
[ $failed -eq 0 ]
