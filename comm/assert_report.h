// Reporting a failed internal check. A report is a level-5 record with an
// empty tag and the text "[ASSERT(expression)]" followed by an optional
// detail, written through zet_vantrel_Write without asking any level. It
// returns normally: the caller goes on with its next statement.
//
// VANTREL_ASSERT(cond) and VANTREL_ASSERT2(cond, fmt, ...) report with the
// caller's file, line and function. Units whose reports carry fixed values
// call AssertFailed / AssertFailedFormat directly with them.
#ifndef VANTREL_COMM_ASSERT_REPORT_H_
#define VANTREL_COMM_ASSERT_REPORT_H_

#include <stdarg.h>

void AssertFailed(const char* file, int line, const char* func, const char* expression);
void AssertFailedFormat(const char* file, int line, const char* func, const char* expression,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));
void AssertFailedFormatV(const char* file, int line, const char* func, const char* expression,
                         const char* format, va_list list);

#define VANTREL_ASSERT(cond) \
  ((cond) ? (void)0 : AssertFailed(__FILE__, __LINE__, __FUNCTION__, #cond))
#define VANTREL_ASSERT2(cond, ...) \
  ((cond) ? (void)0 : AssertFailedFormat(__FILE__, __LINE__, __FUNCTION__, #cond, __VA_ARGS__))

#endif  // VANTREL_COMM_ASSERT_REPORT_H_
