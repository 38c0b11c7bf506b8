# Sourced by the scripts that boot a VM (scripts/vm.sh, scripts/vm-board.sh): what its serial
# console says between the markers its init prints around the command,
#   VC7E-VM-BEGIN
#   ...the command's output...
#   VC7E-VM-END rc=N
# and the command's status, which only the end marker carries.

# The command's output, from the console's log on stdin, without the console's CRs.
vm_command_output() {
  tr -d '\r' | sed -n '/VC7E-VM-BEGIN$/,/^VC7E-VM-END rc=/{/VC7E-VM-BEGIN$/d;/^VC7E-VM-END rc=/d;p}'
}

# vm_command_status NAME LOG QEMU_RC TIMEOUT_S: returns the command's status from the log. A log
# without the end marker means the command never finished: says why on stderr (the timeout, or
# how qemu ended) with the console's last lines, and returns 125.
vm_command_status() {
  local name=$1 log=$2 qemu_rc=$3 timeout_s=$4 rc
  rc=$(tr -d '\r' <"$log" | sed -n 's/^VC7E-VM-END rc=\([0-9]*\)$/\1/p' | tail -1)
  if [[ -n $rc ]]; then
    return "$rc"
  fi
  if [[ $qemu_rc -eq 124 || $qemu_rc -eq 137 ]]; then
    echo "$name: timed out after $timeout_s s; the console's last lines:" >&2
  else
    echo "$name: the command did not finish (qemu exit $qemu_rc); the console's last lines:" >&2
  fi
  tr -d '\r' <"$log" | tail -n 30 >&2
  return 125
}
