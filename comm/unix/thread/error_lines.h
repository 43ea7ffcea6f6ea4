// Reporting a failed platform call of the thread primitives: each errno case
// has its own reported line and expression, and the last entry of a table
// (errnum 0) stands for every other error. An entry with detail set adds the
// error number ("%d") to the report.
#ifndef VANTREL_COMM_UNIX_THREAD_ERROR_LINES_H_
#define VANTREL_COMM_UNIX_THREAD_ERROR_LINES_H_

#include <stddef.h>

#include "comm/assert_report.h"

struct ErrorLine {
  int errnum;
  int line;
  const char* expression;
  bool detail;
};

inline void ReportErrorLine(const char* unit, const char* func, int ret, const ErrorLine* lines,
                            size_t count) {
  const ErrorLine* hit = &lines[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) {
    if (lines[i].errnum == ret) {
      hit = &lines[i];
      break;
    }
  }
  if (hit->detail) {
    AssertFailedFormat(unit, hit->line, func, hit->expression, "%d", ret);
  } else {
    AssertFailed(unit, hit->line, func, hit->expression);
  }
}

template <size_t N>
void ReportErrorLine(const char* unit, const char* func, int ret, const ErrorLine (&lines)[N]) {
  ReportErrorLine(unit, func, ret, lines, N);
}

#endif  // VANTREL_COMM_UNIX_THREAD_ERROR_LINES_H_
