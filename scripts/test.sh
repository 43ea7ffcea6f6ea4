#!/usr/bin/env bash
# Builds libvantrel and runs every test: the plain build, then the same suite
# under address and undefined-behaviour sanitizers, then a compile check of
# the Android configuration, the AArch64 cross suite under qemu-user and a
# bounded run of every fuzz target (VANTREL_FUZZ_SECONDS each, default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
# CMake's JNI lookup wants the JDK that javac belongs to.
export JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== plain build =="
run_suite "$root/build/release"
echo "== sanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build/sanitize" -DVANTREL_SANITIZE=ON
echo "== Android configuration =="
"$root/scripts/check-android.sh"
echo "== AArch64 cross build under qemu-user =="
"$root/scripts/test-cross.sh"
echo "== fuzzing (${VANTREL_FUZZ_SECONDS:-60}s per target) =="
"$root/scripts/fuzz.sh"
