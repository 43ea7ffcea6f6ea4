/*
 * Each point copies the atomic pointer once, so a seam removed meanwhile cannot become null
 * between test and call.
 */
#include "log/src/appender_crash_seam.h"

#include <atomic>

namespace {

std::atomic<AppenderCrashSeam> g_seam{nullptr};

}  // namespace

AppenderCrashSeam SetAppenderCrashSeamForTest(AppenderCrashSeam seam) {
  return g_seam.exchange(seam);
}

void AppenderCrashSeamPoint(AppenderCrashPoint point) {
  if (AppenderCrashSeam seam = g_seam.load(std::memory_order_relaxed)) seam(point);
}
