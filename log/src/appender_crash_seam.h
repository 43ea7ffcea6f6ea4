// Test seam at the points where a block moves from the buffer memory into a
// log file, and where writers hand their lines to one another, so that a
// test can stop, count or kill a process exactly there instead of guessing
// with timing. Without a seam set (always, outside tests) each
// point is one relaxed load. Process-wide; set it before the appender runs.
#ifndef VANTREL_LOG_SRC_APPENDER_CRASH_SEAM_H_
#define VANTREL_LOG_SRC_APPENDER_CRASH_SEAM_H_

enum AppenderCrashPoint {
  kCrashBlockClosed,       // a flush closed the block in memory; nothing appended yet
  kCrashBlockAppended,     // the block is in the file and still in memory
  kCrashTakeoverClosed,    // the open closed a previous run's block; nothing written yet
  kCrashTakeoverAppended,  // the begin marker and the block are in the file
  kCrashTakeoverDone,      // both markers and the block are in the file, still in memory
  kCrashLinePushed,        // a writer's line is queued; the writer tries for the role once more
  kCrashLineQueued,        // a writer's line waits for another writer to append it
  kCrashLineOfAnotherWriter,  // a writer is about to append another one's waiting line
};

typedef void (*AppenderCrashSeam)(AppenderCrashPoint point);

// Null removes the seam; returns the previous one.
AppenderCrashSeam SetAppenderCrashSeamForTest(AppenderCrashSeam seam);
void AppenderCrashSeamPoint(AppenderCrashPoint point);

#endif  // VANTREL_LOG_SRC_APPENDER_CRASH_SEAM_H_
