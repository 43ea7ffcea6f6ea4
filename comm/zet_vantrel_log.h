// The process-wide logging entry: one level filter, one appender hook, record
// writes and assertion reports. Any thread may call any of these at any time;
// nothing here takes a lock. The write functions never consult the level:
// callers ask zet_vantrel_IsEnabledFor first.
//
// Every public function hands its arguments to a weak body named
// __<name>_impl, reached through the dynamic symbol table, so an application
// may replace a body by defining one of the same name.
#ifndef VANTREL_COMM_ZET_VANTREL_LOG_H_
#define VANTREL_COMM_ZET_VANTREL_LOG_H_

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#include "comm/export.h"
#include "comm/vantrel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*zet_vantrel_appender_t)(const VantrelLoggerInfo_t* info, const char* log);

VANTREL_EXPORT VantrelLogLevel zet_vantrel_Level(void);
// True when the process-wide level, taken as unsigned, is not above level.
VANTREL_EXPORT bool zet_vantrel_IsEnabledFor(VantrelLogLevel level);
// Replaces the hook and returns the previous one.
VANTREL_EXPORT zet_vantrel_appender_t zet_vantrel_SetAppender(zet_vantrel_appender_t appender);
// Fills the ids when all three are -1; a null log becomes "NULL == _log" at level 5.
VANTREL_EXPORT void zet_vantrel_Write(VantrelLoggerInfo_t* info, const char* log);
VANTREL_EXPORT void zet_vantrel_VPrint(VantrelLoggerInfo_t* info, const char* format, va_list list);
// Report a failed assertion with the file, function and line of info.
VANTREL_EXPORT void zet_vantrel_AssertP(const VantrelLoggerInfo_t* info, const char* expression,
                                        const char* format, ...)
    __attribute__((format(printf, 3, 4)));
VANTREL_EXPORT void zet_vantrel_Assert(const VantrelLoggerInfo_t* info, const char* expression,
                                       const char* log);

VANTREL_EXPORT intmax_t zet_vantrel_pid(void);
// The calling thread's id: one system call per thread, and again in a forked child.
VANTREL_EXPORT intmax_t zet_vantrel_tid(void);
VANTREL_EXPORT intmax_t zet_vantrel_maintid(void);

// The replaceable bodies.
VANTREL_WEAK_EXPORT VantrelLogLevel __zet_vantrel_Level_impl(void);
VANTREL_WEAK_EXPORT void __zet_vantrel_SetLevel_impl(VantrelLogLevel level);
VANTREL_WEAK_EXPORT bool __zet_vantrel_IsEnabledFor_impl(VantrelLogLevel level);
VANTREL_WEAK_EXPORT zet_vantrel_appender_t __zet_vantrel_SetAppender_impl(
    zet_vantrel_appender_t appender);
VANTREL_WEAK_EXPORT void __zet_vantrel_Write_impl(VantrelLoggerInfo_t* info, const char* log);
VANTREL_WEAK_EXPORT void __zet_vantrel_VPrint_impl(VantrelLoggerInfo_t* info, const char* format,
                                                   va_list list);
VANTREL_WEAK_EXPORT void __zet_vantrel_AssertP_impl(const VantrelLoggerInfo_t* info,
                                                    const char* expression, const char* format,
                                                    va_list list);
VANTREL_WEAK_EXPORT void __zet_vantrel_Assert_impl(const VantrelLoggerInfo_t* info,
                                                   const char* expression, const char* log);

#ifdef __cplusplus
}
#endif

#endif  // VANTREL_COMM_ZET_VANTREL_LOG_H_
