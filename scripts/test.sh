#!/usr/bin/env bash
# Builds libvantrel and runs every test: the plain build, then the same suite
# under address and undefined-behaviour sanitizers, the concurrency tests
# under the thread sanitizer, then a compile check of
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
echo "== thread sanitizer build (concurrency tests) =="
# The thread, lock and category tests, the appender's write and open/close
# tests, the default appender, the instance registry and the stress test.
tsan_tests='ThreadTest|ConditionTest|MutexTest|ScopedLock|SpinLockTest|Category|AppenderWriter|AppenderRoundTrip|AppenderRecursion|AppenderOpenClose|AppenderHeapFallback|AppenderOpeningLines|DefaultAppenderTest|VantrelLoggerInstanceTest|AppenderStressTest|AppenderHookTest|LevelTest|AppenderCrashSafety|AppenderCacheOwner|AppenderFork'
# Left out: three tests misuse a mutex on purpose (the sanitizer reports the
# misuse itself), two are ordered only by elapsed time (a delayed release
# or task against the test's sleep), which the sanitizer cannot see, and one
# starts threads in the child of a multithreaded fork, which the sanitizer
# does not support.
tsan_skipped='MutexTest\.(RelockByOwner|UnlockByAnotherThread|DestroyingAHeld)|CategoryReleaseTest\.DelayedRelease|AppenderOpenClose\.HousekeepingDueAfterRelease|AppenderFork\.ChildOpensAnAppenderOfItsOwn'
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON >/dev/null
cmake --build "$root/build/tsan" -j "$jobs" --target vantrel_unit_tests vantrel_api_tests
# A writer thread that ended before its appender's close is reaped when the
# appender is freed (after its housekeeping tasks), often after the process
# ends: not a leak.
(cd "$root/build/tsan" &&
  TSAN_OPTIONS="halt_on_error=1 report_thread_leaks=0" \
  ctest --output-on-failure -j "$jobs" --timeout 600 -R "$tsan_tests" -E "$tsan_skipped")
echo "== Android configuration =="
"$root/scripts/check-android.sh"
echo "== AArch64 cross build under qemu-user =="
"$root/scripts/test-cross.sh"
echo "== fuzzing (${VANTREL_FUZZ_SECONDS:-60}s per target) =="
"$root/scripts/fuzz.sh"
