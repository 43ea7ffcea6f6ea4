#!/usr/bin/env bash
# Builds the libFuzzer targets (test/fuzz/*_fuzz.cc) with clang under address
# and undefined-behaviour checks and runs each for VANTREL_FUZZ_SECONDS
# (default 60). Corpora grow in build/fuzz/corpus/<target>/, starting from
# test/fuzz/seeds/<target>/ and test/fuzz/regressions/<target>/; crashing
# inputs are saved in build/fuzz/crashes/<target>/. A crash makes the script
# fail; once fixed, copy the input to test/fuzz/regressions/<target>/ so the
# ordinary test suite replays it. Arguments select targets by name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev
seconds=${VANTREL_FUZZ_SECONDS:-60}
export JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
dir="$root/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vantrel_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/test/fuzz/*_fuzz.cc; do
    name=$(basename "$src" .cc)
    targets+=("${name%_fuzz}")
  done
fi

failed=()
for name in "${targets[@]}"; do
  corpus="$dir/corpus/$name"
  crashes="$dir/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  inputs=("$corpus")
  for extra in "$root/test/fuzz/seeds/$name" "$root/test/fuzz/regressions/$name"; do
    [ -d "$extra" ] && inputs+=("$extra")
  done
  echo "== fuzzing $name for ${seconds}s =="
  if ! ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$dir/test/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "${inputs[@]}" 2>"$dir/$name.log"; then
    tail -n 40 "$dir/$name.log"
    echo "!! $name crashed; inputs in $crashes"
    failed+=("$name")
  else
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done" "$dir/$name.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "crashing targets: ${failed[*]}"
  exit 1
fi
