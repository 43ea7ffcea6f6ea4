#!/usr/bin/env bash
# Installs what is missing, builds libvantrel.so, the jar, the log-file reader
# vexa_decode and the demo program into build/release and runs the demo (in
# the directory given, new or empty, else in a fresh one under /tmp). A run
# over an unchanged tree rebuilds nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target vantrel vantrel_java vexa_decode vantrel_demo
"$root/build/release/demo/vantrel_demo" "$@"
