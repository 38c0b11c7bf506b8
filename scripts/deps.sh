#!/usr/bin/env bash
# Installs the Debian packages a build needs, when they are missing.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail

# libmicrohttpd-dev: the console's `serve` (the tuning page).
packages=(build-essential cmake pkg-config libasound2-dev libjansson-dev libedit-dev alsa-utils
          googletest libgtest-dev libmicrohttpd-dev "$@")

native=$(dpkg --print-architecture)
# Installed for this machine's architecture (or architecture-independent). A name with an
# architecture qualifier ("libasound2-dev:arm64") asks for that one only. With a foreign
# architecture added, dpkg lists one line per installed architecture.
installed() {
  local want="$native|all"
  [[ "$1" == *:* ]] && want="${1##*:}"
  dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$1" 2>/dev/null |
    grep -qE "^($want) ii"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt may hold apt's locks (a second command of the README started beside this one, the
# system's own upgrades on a fresh machine): it is waited for, up to a bound, before failing.
lock_wait=${VC7E_APT_LOCK_WAIT:-300} # seconds
apt_get=(apt-get -o "DPkg::Lock::Timeout=$lock_wait")
# The lists lock of `apt-get update` takes no timeout: the update is tried again while another
# holds it.
deadline=$((SECONDS + lock_wait))
until said=$("${apt_get[@]}" update -qq 2>&1); do
  if ! grep -q "Could not get lock" <<<"$said" || ((SECONDS >= deadline)); then
    printf '%s\n' "$said" >&2
    exit 1
  fi
  echo "Waiting for another apt to release its lock..."
  sleep 2
done
[[ -z "$said" ]] || printf '%s\n' "$said"
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
