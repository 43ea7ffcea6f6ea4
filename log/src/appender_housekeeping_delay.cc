/*
 * Answers each delay from one process-wide atomic override, or with the task's own default while
 * that is negative.
 */
#include "log/src/appender_housekeeping_delay.h"

#include <atomic>

namespace {

constexpr int64_t kDelTimeoutDelayMs = 2 * 60 * 1000;
constexpr int64_t kMoveOldFilesDelayMs = 3 * 60 * 1000;

// Negative: the defaults apply.
std::atomic<int64_t> g_test_delay_ms{-1};

int64_t DelayOr(int64_t default_ms) {
  const int64_t test_delay = g_test_delay_ms.load();
  // Zero counts as an override: after a call with 0 both delays are 0, not 120000 and 180000.
  return test_delay < 0 ? default_ms : test_delay;
}

}  // namespace

int64_t AppenderDelTimeoutDelayMs() { return DelayOr(kDelTimeoutDelayMs); }

int64_t AppenderMoveOldFilesDelayMs() { return DelayOr(kMoveOldFilesDelayMs); }

void SetAppenderHousekeepingDelayForTest(int64_t delay_ms) {
  g_test_delay_ms.store(delay_ms < 0 ? -1 : delay_ms);
}
