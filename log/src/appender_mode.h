// The appender's mode word (VantrelLogConfig::mode inside an open appender):
// any thread may change it with SetMode while others write, so after the
// open it is read and written whole, with relaxed atomic accesses. A write
// that reads the old mode just before a change still completes in that mode.
#ifndef VANTREL_LOG_SRC_APPENDER_MODE_H_
#define VANTREL_LOG_SRC_APPENDER_MODE_H_

#include "log/src/vantrel_log_config.h"

inline VantrelAppenderMode LoadAppenderMode(const VantrelAppenderMode& mode) {
  return __atomic_load_n(&mode, __ATOMIC_RELAXED);
}

inline void StoreAppenderMode(VantrelAppenderMode& mode, VantrelAppenderMode value) {
  __atomic_store_n(&mode, value, __ATOMIC_RELAXED);
}

#endif  // VANTREL_LOG_SRC_APPENDER_MODE_H_
