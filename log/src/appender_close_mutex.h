// The process-wide mutex that serialises the default appender's open and
// close. Nothing else takes it; it is never held together with the registry
// mutex. Defined with the appender's open and close, beside sg_dir_mutex.
#ifndef VANTREL_LOG_SRC_APPENDER_CLOSE_MUTEX_H_
#define VANTREL_LOG_SRC_APPENDER_CLOSE_MUTEX_H_

#include "comm/unix/thread/mutex.h"

extern Mutex sg_close_mutex;

#endif  // VANTREL_LOG_SRC_APPENDER_CLOSE_MUTEX_H_
