/*
 * Arms a kill through process-wide atomics: KillAt stores the countdown and the point, then
 * installs the callback that the appender calls at its crash points.
 */
#include "support/crash_points.h"

#include <signal.h>

#include <atomic>

namespace vantrel_test {
namespace {

std::atomic<int> g_kill_point{-1};
std::atomic<int> g_arrivals_left{0};

void KillIfChosen(AppenderCrashPoint point) {
  // Only arrivals at the chosen point count down. fetch_sub returns the value before the
  // subtraction, so with arrival 3 it gives 3, 2, 1 and the third one kills.
  if (g_kill_point.load() == point && g_arrivals_left.fetch_sub(1) == 1) raise(SIGKILL);
}

}  // namespace

void KillAt(AppenderCrashPoint point, int arrival) {
  // The countdown is set before the point, so a callback that sees the new point does not use an
  // old count.
  g_arrivals_left.store(arrival);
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
    case kCrashLinePushed: return "LinePushed";
    case kCrashLineQueued: return "LineQueued";
    case kCrashLineOfAnotherWriter: return "LineOfAnotherWriter";
    case kCrashBlockIntent: return "BlockIntent";
    case kCrashBlockRecorded: return "BlockRecorded";
    case kCrashWriteAdmitted: return "WriteAdmitted";
    case kCrashCloseWaits: return "CloseWaits";
    case kCrashMoveIntentWritten: return "MoveIntentWritten";
    case kCrashMoveCopying: return "MoveCopying";
    case kCrashMoveCopied: return "MoveCopied";
    case kCrashMoveSourceRemoved: return "MoveSourceRemoved";
  }
  return "?";
}

}  // namespace vantrel_test
