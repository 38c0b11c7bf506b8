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
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
