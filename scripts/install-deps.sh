#!/usr/bin/env bash
# Installs the Debian packages that building and testing libvantrel need,
# only when something is missing. Extra packages (e.g. the cross toolchain
# or the fuzzing runtime) may be given as arguments; names of the form
# name:arm64 enable the arm64 architecture first.
set -euo pipefail
packages=(build-essential cmake pkg-config git zlib1g-dev libzstd-dev zstd
  libboost-filesystem-dev libboost-iostreams-dev libboost-system-dev
  libgtest-dev libbenchmark-dev openjdk-17-jdk-headless python3 libssl-dev openssl libtsan2 "$@")
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
for p in "${packages[@]}"; do
  case $p in
    *:*) arch=${p##*:}
      if [ "$arch" != "$(dpkg --print-architecture)" ] &&
         ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "adding architecture $arch"
        $sudo_cmd dpkg --add-architecture "$arch"
      fi ;;
  esac
done
# A package counts as present when dpkg has it in any version, also one that
# another apt run is upgrading right now (unpacked or half-configured).
installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) || return 1
  [ -n "$status" ] && [ "${status:1:1}" != n ] && [ "${status:1:1}" != c ]
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# Another apt or dpkg run may hold the locks: wait for it (up to lock_wait
# seconds) instead of failing. apt-get install waits by itself; apt-get
# update does not, so it is tried again while the lock is taken.
lock_wait=900
update_lists() {
  local waited=0 err
  until err=$($sudo_cmd apt-get update -qq 2>&1 >/dev/null); do
    if [[ $err != *"Could not get lock"* ]] || [ "$waited" -ge "$lock_wait" ]; then
      printf '%s\n' "$err" >&2
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "waiting for another apt run to finish"
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$err" ] || printf '%s\n' "$err" >&2
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  update_lists
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" \
    install -y -qq "${missing[@]}"
fi
