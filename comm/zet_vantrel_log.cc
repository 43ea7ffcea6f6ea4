// Bodies of the process-wide logging entry. The public functions reach their
// weak bodies through the PLT (the bodies have default visibility and are
// interposable), so a body defined first by the application replaces ours.

#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "comm/assert_report.h"

namespace {

std::atomic<int32_t> sg_level{kLevelNone};
std::atomic<zet_vantrel_appender_t> sg_appender_hook{nullptr};

constexpr size_t kTextBufferSize = 4096;

// This thread's id, asked of the system once; 0 until then. A forked child's
// only thread starts from its parent's copy, so the child forgets it.
thread_local intmax_t tls_tid = 0;

void ForgetThreadIdInChild() { tls_tid = 0; }

void FillIds(VantrelLoggerInfo_t* info) {
  if (info != nullptr && info->pid == -1 && info->tid == -1 && info->maintid == -1) {
    info->pid = zet_vantrel_pid();
    info->tid = zet_vantrel_tid();
    info->maintid = zet_vantrel_maintid();
  }
}

}  // namespace

extern "C" {

VantrelLogLevel zet_vantrel_Level(void) { return __zet_vantrel_Level_impl(); }
void zet_vantrel_SetLevel(VantrelLogLevel level) { __zet_vantrel_SetLevel_impl(level); }
bool zet_vantrel_IsEnabledFor(VantrelLogLevel level) {
  return __zet_vantrel_IsEnabledFor_impl(level);
}
zet_vantrel_appender_t zet_vantrel_SetAppender(zet_vantrel_appender_t appender) {
  return __zet_vantrel_SetAppender_impl(appender);
}
void zet_vantrel_Write(VantrelLoggerInfo_t* info, const char* log) {
  __zet_vantrel_Write_impl(info, log);
}
void zet_vantrel_VPrint(VantrelLoggerInfo_t* info, const char* format, va_list list) {
  va_list copy;
  va_copy(copy, list);
  __zet_vantrel_VPrint_impl(info, format, copy);
  va_end(copy);
}
void zet_vantrel_AssertP(const VantrelLoggerInfo_t* info, const char* expression,
                         const char* format, ...) {
  va_list list;
  va_start(list, format);
  __zet_vantrel_AssertP_impl(info, expression, format, list);
  va_end(list);
}
void zet_vantrel_Assert(const VantrelLoggerInfo_t* info, const char* expression,
                        const char* log) {
  __zet_vantrel_Assert_impl(info, expression, log);
}

VantrelLogLevel __zet_vantrel_Level_impl(void) {
  return static_cast<VantrelLogLevel>(sg_level.load(std::memory_order_relaxed));
}

void __zet_vantrel_SetLevel_impl(VantrelLogLevel level) {
  sg_level.store(level, std::memory_order_relaxed);
}

bool __zet_vantrel_IsEnabledFor_impl(VantrelLogLevel level) {
  return static_cast<uint32_t>(sg_level.load(std::memory_order_relaxed)) <=
         static_cast<uint32_t>(level);
}

zet_vantrel_appender_t __zet_vantrel_SetAppender_impl(zet_vantrel_appender_t appender) {
  return sg_appender_hook.exchange(appender, std::memory_order_relaxed);
}

void __zet_vantrel_Write_impl(VantrelLoggerInfo_t* info, const char* log) {
  // The hook is read once: a hook replaced meanwhile still gets this record.
  zet_vantrel_appender_t hook = sg_appender_hook.load(std::memory_order_relaxed);
  if (hook == nullptr) return;
  FillIds(info);
  if (log == nullptr) {
    if (info != nullptr) info->level = kLevelFatal;
    log = "NULL == _log";
  }
  hook(info, log);
}

void __zet_vantrel_VPrint_impl(VantrelLoggerInfo_t* info, const char* format, va_list list) {
  if (format == nullptr) {
    if (info != nullptr) info->level = kLevelFatal;
    __zet_vantrel_Write_impl(info, "NULL == _format");
    return;
  }
  char text[kTextBufferSize] = {0};
  vsnprintf(text, sizeof(text), format, list);
  __zet_vantrel_Write_impl(info, text);
}

void __zet_vantrel_AssertP_impl(const VantrelLoggerInfo_t* info, const char* expression,
                                const char* format, va_list list) {
  if (info == nullptr) {
    AssertFailedFormatV("", 0, "", expression, format, list);
    return;
  }
  AssertFailedFormatV(info->filename, info->line, info->funcname, expression, format, list);
}

void __zet_vantrel_Assert_impl(const VantrelLoggerInfo_t* info, const char* expression,
                               const char* log) {
  // The text is appended as it stands: it is not a format.
  if (log == nullptr) log = "";
  if (info == nullptr) {
    AssertFailedFormat("", 0, "", expression, "%s", log);
    return;
  }
  AssertFailedFormat(info->filename, info->line, info->funcname, expression, "%s", log);
}

intmax_t zet_vantrel_pid(void) {
  static const intmax_t s_pid = static_cast<intmax_t>(getpid());
  return s_pid;
}

intmax_t zet_vantrel_tid(void) {
  if (tls_tid == 0) {
    // Registered before any thread keeps an id, so every fork after it is seen.
    static const int registered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
    (void)registered;
    tls_tid = static_cast<intmax_t>(syscall(SYS_gettid));
  }
  return tls_tid;
}

intmax_t zet_vantrel_maintid(void) {
  static const intmax_t s_maintid = static_cast<intmax_t>(getpid());
  return s_maintid;
}

}  // extern "C"
