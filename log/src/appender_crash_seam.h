// Test seam at the points where a block moves from the buffer memory into a
// log file, where writers hand their lines to one another, where a write
// meets the close, and inside the move of one file into another, so that a
// test can stop, count or kill a process exactly there instead of guessing
// with timing. Without a seam set (always, outside tests) each point is one
// relaxed load. Process-wide; set it before the appender runs.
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
  kCrashBlockIntent,       // the intended append is recorded beside the block; nothing appended
  kCrashBlockRecorded,     // the block is in the file, marked done, and still in memory
  kCrashWriteAdmitted,     // a write passed the closed test; its line is not in the block yet
  kCrashCloseWaits,        // Close marked the appender closed and waits for writes in flight
  kCrashMoveIntentWritten,    // a file move's intent record is synced; the target is untouched
  kCrashMoveCopying,          // a file move copies its next chunk (the first: the target grown)
  kCrashMoveCopied,           // the target holds the whole copy; the source is still there
  kCrashMoveSourceRemoved,    // the source is gone; its intent record is still there
};

typedef void (*AppenderCrashSeam)(AppenderCrashPoint point);

// Null removes the seam; returns the previous one.
AppenderCrashSeam SetAppenderCrashSeamForTest(AppenderCrashSeam seam);
void AppenderCrashSeamPoint(AppenderCrashPoint point);

#endif  // VANTREL_LOG_SRC_APPENDER_CRASH_SEAM_H_
