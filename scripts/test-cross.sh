#!/usr/bin/env bash
# Cross-builds libvantrel and its tests for 64-bit ARM Linux and runs them
# under qemu-user. Installs the cross toolchain, qemu and the arm64
# development packages first when they are missing. The tests that need a
# JVM are left out (no JVM runs under this setup); everything else runs.
# Extra arguments go to ctest (e.g. -R Formatter).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" g++-aarch64-linux-gnu qemu-user \
  zlib1g-dev:arm64 libzstd-dev:arm64 libboost-filesystem-dev:arm64 \
  libboost-iostreams-dev:arm64 libboost-system-dev:arm64 libgtest-dev:arm64 \
  libssl-dev:arm64
jobs=$(nproc)
# The JNI bridge compiles against the host JDK's (architecture-neutral) headers.
export JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
dir="$root/build/aarch64"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$dir" -j "$jobs"
(cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
