// Test helper: a record header as writers build one, stamped now, with the
// ids left for the library to fill in (all three -1).
#ifndef VANTREL_TEST_SUPPORT_TEST_RECORD_H_
#define VANTREL_TEST_SUPPORT_TEST_RECORD_H_

#include <sys/time.h>

#include "comm/vantrel_types.h"

namespace vantrel_test {

inline VantrelLoggerInfo_t TestRecord(VantrelLogLevel level, const char* tag, const char* file,
                                      const char* func, int line = 1) {
  VantrelLoggerInfo_t info{};
  info.level = level;
  info.tag = tag;
  info.filename = file;
  info.funcname = func;
  info.line = line;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = info.tid = info.maintid = -1;
  return info;
}

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_TEST_RECORD_H_
