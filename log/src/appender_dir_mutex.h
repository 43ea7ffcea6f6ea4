// The process-wide directory mutex of all appenders. It serialises directory
// creation at open with the old-file deletion and cache-move scans. Lock
// order: taken before any appender's file mutex, never while a buffer mutex
// is held. Defined with the appender's open and close.
#ifndef VANTREL_LOG_SRC_APPENDER_DIR_MUTEX_H_
#define VANTREL_LOG_SRC_APPENDER_DIR_MUTEX_H_

#include "comm/unix/thread/mutex.h"

extern Mutex sg_dir_mutex;

#endif  // VANTREL_LOG_SRC_APPENDER_DIR_MUTEX_H_
