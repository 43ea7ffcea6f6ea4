// Kills the calling process with SIGKILL when the appender reaches a chosen
// point of a block's move into the file, of a hand-over of lines between
// writers or of a file's move into another (log/src/appender_crash_seam.h), as a crash there would, for
// children whose death a test examines. Process-wide;
// for a child process's body.
#ifndef VANTREL_TEST_SUPPORT_CRASH_POINTS_H_
#define VANTREL_TEST_SUPPORT_CRASH_POINTS_H_

#include "log/src/appender_crash_seam.h"

namespace vantrel_test {

// From now on the arrival-th arrival at point (the first by default) kills
// the process.
void KillAt(AppenderCrashPoint point, int arrival = 1);

// Names for test output.
const char* CrashPointName(AppenderCrashPoint point);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_CRASH_POINTS_H_
