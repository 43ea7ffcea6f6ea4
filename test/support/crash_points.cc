#include "support/crash_points.h"

#include <signal.h>

#include <atomic>

namespace vantrel_test {
namespace {

std::atomic<int> g_kill_point{-1};

void KillIfChosen(AppenderCrashPoint point) {
  if (g_kill_point.load() == point) raise(SIGKILL);
}

}  // namespace

void KillAt(AppenderCrashPoint point) {
  g_kill_point.store(point);
  SetAppenderCrashSeamForTest(&KillIfChosen);
}

const char* CrashPointName(AppenderCrashPoint point) {
  switch (point) {
    case kCrashBlockClosed: return "BlockClosed";
    case kCrashBlockAppended: return "BlockAppended";
    case kCrashTakeoverClosed: return "TakeoverClosed";
    case kCrashTakeoverAppended: return "TakeoverAppended";
    case kCrashTakeoverDone: return "TakeoverDone";
  }
  return "?";
}

}  // namespace vantrel_test
