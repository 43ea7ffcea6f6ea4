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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
