#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a small program against
# it, once with plain compiler flags and once through find_package(vantrel);
# each program must log into its own directory.
# Usage: install_test.sh <build dir> <c compiler> <c++ compiler> [flags the library was built with...]
set -euo pipefail
build=$1 cc=$2 cxx=$3
shift 3
flags=("$@")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }

[ -f "$prefix/lib/libvantrel.so" ] || fail "no lib/libvantrel.so"
[ -f "$prefix/share/java/vantrel.jar" ] || fail "no share/java/vantrel.jar"
[ -f "$prefix/lib/cmake/vantrel/vantrel-config.cmake" ] || fail "no package config"
[ -x "$prefix/bin/vexa_decode" ] || fail "no bin/vexa_decode"
"$prefix/bin/vexa_decode" --help | grep -q '^usage: vexa_decode' || fail "bin/vexa_decode --help"

# The headers of the native interface, and nothing else.
expected="comm/export.h
comm/string_cast.h
comm/vantrel_logger.h
comm/vantrel_types.h
comm/zet_vantrel_log.h
log/src/default_appender.h
log/src/vantrel_log_config.h"
actual=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed headers differ:
$(diff <(echo "$expected") <(echo "$actual"))"

# Each compiles on its own with the prefix as the only include root; the flat
# interface also from C.
for header in $expected; do
  echo "#include \"$header\"" | "$cxx" -std=c++17 -fsyntax-only -I "$prefix/include" -x c++ - ||
    fail "$header does not compile alone"
done
echo '#include "comm/zet_vantrel_log.h"' | "$cc" -fsyntax-only -I "$prefix/include" -x c - ||
  fail "comm/zet_vantrel_log.h does not compile as C"

expect_logged() {  # <log dir> <text>
  grep -aq "$2" "$1"/consumer_*.vexa 2>/dev/null || fail "\"$2\" is not in $1"
}

"$cxx" "${flags[@]}" -std=c++17 -I "$prefix/include" "$here/consumer/consumer.cc" -o "$tmp/plain" \
  -L "$prefix/lib" -lvantrel -Wl,-rpath,"$prefix/lib" || fail "plain build"
"$tmp/plain" "$tmp/log-plain" "built with plain flags" || fail "plain program exited with $?"
expect_logged "$tmp/log-plain" "built with plain flags"

cmake -S "$here/consumer" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]}" >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log"; fail "find_package(vantrel)"; }
cmake --build "$tmp/consumer" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "package build"; }
"$tmp/consumer/consumer" "$tmp/log-package" "built through find_package" ||
  fail "package program exited with $?"
expect_logged "$tmp/log-package" "built through find_package"
# The installed reader reads what the installed library wrote.
"$prefix/bin/vexa_decode" "$tmp"/log-plain/consumer_*.vexa | grep -aq "built with plain flags" ||
  fail "bin/vexa_decode does not read the plain program's log"
echo "install: ok"
