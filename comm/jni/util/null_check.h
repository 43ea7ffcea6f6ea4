// The null-argument check of the JNI utilities: a null argument becomes a
// failed-check report with the unit's fixed line and function name.
#ifndef VANTREL_COMM_JNI_UTIL_NULL_CHECK_H_
#define VANTREL_COMM_JNI_UTIL_NULL_CHECK_H_

#include "comm/assert_report.h"

// True when arg is set; otherwise reports expression and returns false.
inline bool JniArgPresent(const void* arg, const char* file, int line, const char* func,
                          const char* expression) {
  if (arg != nullptr) return true;
  AssertFailed(file, line, func, expression);
  return false;
}

#endif  // VANTREL_COMM_JNI_UTIL_NULL_CHECK_H_
