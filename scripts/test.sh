#!/usr/bin/env bash
# Builds libvantrel and runs every test: the plain build, then the same suite
# under address and undefined-behaviour sanitizers, the concurrency tests
# under the thread sanitizer, then a compile check of
# the Android configuration, the AArch64 cross suite under qemu-user and a
# bounded run of every fuzz target (VANTREL_FUZZ_SECONDS each, default 60).
# Every stage runs, also after one failed; the script ends with one line per
# stage and the totals, and exits non-zero when any stage failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
logs="$root/build/test-logs"
mkdir -p "$logs"

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

plain_stage() { run_suite "$root/build/release"; }

sanitizer_stage() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "$root/build/sanitize" -DVANTREL_SANITIZE=ON
}

tsan_stage() {
  # The formatter's per-thread time text, the thread, lock and category
  # tests, the appender's write, write-combining and open/close tests, the
  # default appender, the instance registry and the stress test.
  local tsan_tests='LogFormaterTimeText|ThreadTest|ConditionTest|MutexTest|ScopedLock|SpinLockTest|Category|AppenderWriter|AppenderRoundTrip|AppenderRecursion|AppenderOpenClose|AppenderHeapFallback|AppenderOpeningLines|DefaultAppenderTest|VantrelLoggerInstanceTest|AppenderStressTest|AppenderHookTest|LevelTest|AppenderCrashSafety|AppenderCacheOwner|AppenderFork|LineQueue|AppenderCombining|AppenderCloseRace|AppenderFlushLock|AppenderFullDisk|AppenderTakeoverEvidence'
  # Left out: three tests misuse a mutex on purpose (the sanitizer reports the
  # misuse itself), two are ordered only by elapsed time (a delayed release
  # or task against the test's sleep), which the sanitizer cannot see, and one
  # starts threads in the child of a multithreaded fork, which the sanitizer
  # does not support.
  local tsan_skipped='MutexTest\.(RelockByOwner|UnlockByAnotherThread|DestroyingAHeld)|CategoryReleaseTest\.DelayedRelease|AppenderOpenClose\.HousekeepingDueAfterRelease|AppenderFork\.ChildOpensAnAppenderOfItsOwn'
  cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON >/dev/null
  cmake --build "$root/build/tsan" -j "$jobs" --target vantrel_unit_tests vantrel_api_tests
  # A writer thread that ended before its appender's close is reaped when the
  # appender is freed (after its housekeeping tasks), often after the process
  # ends: not a leak.
  (cd "$root/build/tsan" &&
    TSAN_OPTIONS="halt_on_error=1 report_thread_leaks=0" \
    ctest --output-on-failure -j "$jobs" --timeout 600 -R "$tsan_tests" -E "$tsan_skipped")
}

android_stage() { "$root/scripts/check-android.sh"; }
cross_stage() { "$root/scripts/test-cross.sh"; }
fuzz_stage() { "$root/scripts/fuzz.sh"; }

# What a stage's output says it ran: "<passed> <failed>" from ctest's
# summary, or from the fuzz targets run and crashed; nothing when the stage
# stopped before it ran anything.
ctest_counts() {
  sed -nE 's/.* ([0-9]+) tests? failed out of ([0-9]+)$/\2 \1/p' "$1" | tail -n 1 |
    { read -r total failed && echo "$((total - failed)) $failed"; } || true
}
fuzz_counts() {
  local ran crashed
  ran=$(grep -c '^== fuzzing ' "$1" || true)
  crashed=$(grep -c '^!! .* crashed' "$1" || true)
  [ "$ran" -gt 0 ] && echo "$((ran - crashed)) $crashed" || true
}
android_counts() { grep -q '^Android configuration: ok$' "$1" && echo "1 0" || echo "0 1"; }

count_of() { [ "$1" -eq 1 ] && echo "1 ${2%s}" || echo "$1 $2"; }

summary=()
total_passed=0
total_failed=0
# run_stage <title> <stage function> <count function> <what it counts>
run_stage() {
  local title=$1 stage=$2 count=$3 unit=$4 log="$logs/$2.log" status result counts passed failed
  echo "== $title =="
  # The stage stops at its first failing command (errexit does not hold
  # inside an if), and the script goes on with the next stage.
  set +e
  (set -e; "$stage") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 0 ] && result=passed || result=failed
  counts=$("$count" "$log")
  if [ -z "$counts" ]; then
    # Stopped before it ran anything: it counts as one failure.
    summary+=("$title: $result before any of its $unit ran")
    total_failed=$((total_failed + 1))
    return
  fi
  read -r passed failed <<<"$counts"
  [ "$result" = passed ] || [ "$failed" -gt 0 ] || failed=1  # failed after its tests passed
  summary+=("$title: $result, $(count_of $((passed + failed)) "$unit"), $failed failed")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

run_stage "plain build" plain_stage ctest_counts tests
run_stage "sanitizer build" sanitizer_stage ctest_counts tests
run_stage "thread sanitizer build (concurrency tests)" tsan_stage ctest_counts tests
run_stage "Android configuration" android_stage android_counts checks
run_stage "AArch64 cross build under qemu-user" cross_stage ctest_counts tests
run_stage "fuzzing (${VANTREL_FUZZ_SECONDS:-60}s per target)" fuzz_stage fuzz_counts targets

echo
echo "== summary (logs in build/test-logs/) =="
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
