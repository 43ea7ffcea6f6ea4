#!/usr/bin/env bash
# Installs what is missing, builds libvantrel with the benchmark program and
# runs it; arguments go to the program (e.g. --benchmark_filter=Appender).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target vantrel_bench
"$root/build/release/bench/vantrel_bench" "$@"
