// The clocks the appender reads: the wall clock (gettimeofday) and the
// monotonic tick count in milliseconds, plus the local time text used in
// notices and marks. Tests may stand in for both clocks to show clock jumps;
// the stand-ins are process-wide and meant to be set before any appender runs.
#ifndef VANTREL_LOG_SRC_APPENDER_CLOCK_H_
#define VANTREL_LOG_SRC_APPENDER_CLOCK_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

void AppenderWallClock(timeval* tv);
uint64_t AppenderTickMs();

// "%Y-%m-%d %z %H:%M:%S" of the local time at sec, into out (always terminated).
void AppenderTimeText(time_t sec, char* out, size_t len);
// True when both seconds fall on the same local calendar day.
bool AppenderSameLocalDay(time_t a, time_t b);

typedef void (*AppenderWallClockFn)(timeval* tv);
typedef uint64_t (*AppenderTickFn)();
// Null restores the system clock.
void SetAppenderClocksForTest(AppenderWallClockFn wall, AppenderTickFn tick);

#endif  // VANTREL_LOG_SRC_APPENDER_CLOCK_H_
