// The delays before the housekeeping tasks each open starts: old-file
// deletion after 120000 ms, the cache move after 180000 ms. Tests that open
// many appenders in one process may shorten both process-wide, so the
// delayed tasks do not pile up as sleeping threads.
#ifndef VANTREL_LOG_SRC_APPENDER_HOUSEKEEPING_DELAY_H_
#define VANTREL_LOG_SRC_APPENDER_HOUSEKEEPING_DELAY_H_

#include <stdint.h>

int64_t AppenderDelTimeoutDelayMs();
int64_t AppenderMoveOldFilesDelayMs();

// Both delays become delay_ms; a negative value restores the defaults.
void SetAppenderHousekeepingDelayForTest(int64_t delay_ms);

#endif  // VANTREL_LOG_SRC_APPENDER_HOUSEKEEPING_DELAY_H_
