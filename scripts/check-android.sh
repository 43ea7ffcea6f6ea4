#!/usr/bin/env bash
# Keeps the Android branch of the CMake project working without an NDK:
# configures with ANDROID set (system log library, no platform/linux, no
# tests) and compiles the library's objects with the Linux stand-in headers
# in place of the NDK's. Linking needs the real NDK and is not tried.
# Installs what is missing first, as the other scripts do.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
dir="$root/build/android-check"
cmake -S "$root" -B "$dir" -DANDROID=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-I$root/platform/linux/include -I$JAVA_HOME/include -I$JAVA_HOME/include/linux" \
  >/dev/null
if grep -q "platform/linux" "$dir/CMakeFiles/vantrel_objects.dir/build.make"; then
  echo "Android build compiles platform/linux" >&2
  exit 1
fi
grep -q -- "-llog\|liblog\| log " "$dir/CMakeFiles/vantrel.dir/link.txt" ||
  { echo "Android build does not link the system log library" >&2; exit 1; }
cmake --build "$dir" -j "$(nproc)" --target vantrel_objects
echo "Android configuration: ok"
