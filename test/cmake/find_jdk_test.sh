#!/usr/bin/env bash
# A fresh configure without JAVA_HOME finds the JDK that javac belongs to; a
# javac outside any JDK stops the configure with a message naming the fix.
# Usage: find_jdk_test.sh <source dir> <c compiler> <c++ compiler>
set -euo pipefail
src=$1 cc=$2 cxx=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
configure() {  # <build dir> [cmake arguments...]
  local dir=$1
  shift
  env -u JAVA_HOME cmake -S "$src" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF "$@" >"$dir.log" 2>&1
}

configure "$tmp/found" || { cat "$tmp/found.log"; fail "configure without JAVA_HOME"; }
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
grep -qx "JAVA_INCLUDE_PATH:PATH=$jdk/include" "$tmp/found/CMakeCache.txt" ||
  fail "jni.h not taken from $jdk: $(grep '^JAVA_INCLUDE_PATH:' "$tmp/found/CMakeCache.txt")"

mkdir -p "$tmp/nojdk/bin"
printf '#!/bin/sh\n' >"$tmp/nojdk/bin/javac"
chmod +x "$tmp/nojdk/bin/javac"
if configure "$tmp/stray" -DJava_JAVAC_EXECUTABLE="$tmp/nojdk/bin/javac"; then
  fail "configure went on with a javac outside any JDK"
fi
tr -s ' \n' ' ' <"$tmp/stray.log" | grep -q "or set JAVA_HOME to a JDK's directory" ||
  { cat "$tmp/stray.log"; fail "the message does not name the fix"; }
echo "JDK lookup: ok"
