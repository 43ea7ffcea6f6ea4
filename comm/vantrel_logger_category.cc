/*
 * Filters by a level of its own and routes records to one stored function. Write, Print and VPrint
 * all end in __WriteImpl, which completes a private copy of the header and calls that function
 * before returning. Destruction is either immediate or put off on a detached thread, and no count
 * is kept of the writers still inside.
 */
#include "comm/vantrel_logger_category.h"

#include <stdio.h>

#include "comm/unix/thread/thread.h"
#include "comm/zet_vantrel_log.h"

namespace vantrel {
namespace comm {

namespace {
// Writers that still hold the handle must be done with it within this time.
constexpr int64_t kReleaseDelayMs = 5000;
constexpr size_t kTextBufferSize = 4096;
}  // namespace

VantrelLoggerCategory* VantrelLoggerCategory::NewInstance(uintptr_t appender, AppenderFunc func) {
  return new VantrelLoggerCategory(appender, std::move(func));
}

void VantrelLoggerCategory::DelayRelease(VantrelLoggerCategory* category) {
  // Writers that took the handle just before still finish meanwhile. The
  // Thread goes at once and leaves its thread running detached.
  Thread release(std::bind(&VantrelLoggerCategory::__Release, category));
  // The new thread holds its own reference to the bound call, so the pointer outlives this local
  // Thread.
  release.start_after(kReleaseDelayMs);
}

void VantrelLoggerCategory::__Release(VantrelLoggerCategory* category) { delete category; }

VantrelLoggerCategory::VantrelLoggerCategory(uintptr_t appender, AppenderFunc func)
    : level_(kLevelNone), appender_(appender), appender_func_(std::move(func)) {}

VantrelLogLevel VantrelLoggerCategory::GetLevel() const {
  return static_cast<VantrelLogLevel>(__atomic_load_n(&level_, __ATOMIC_RELAXED));
}

void VantrelLoggerCategory::SetLevel(VantrelLogLevel level) {
  __atomic_store_n(&level_, static_cast<int32_t>(level), __ATOMIC_RELAXED);
}

bool VantrelLoggerCategory::IsEnabledFor(VantrelLogLevel level) const {
  // With level 2 stored, 3 passes and 1 does not. A negative level asked against 0 fails here,
  // while the process-wide check compares unsigned and lets it pass.
  return __atomic_load_n(&level_, __ATOMIC_RELAXED) <= static_cast<int32_t>(level);
}

void VantrelLoggerCategory::Write(const VantrelLoggerInfo_t* info, const char* log) {
  __WriteImpl(info, log);
}

void VantrelLoggerCategory::__WriteImpl(const VantrelLoggerInfo_t* info, const char* log) {
  // Calling an empty std::function would throw.
  if (!appender_func_) return;
  // The record is completed in a copy: the caller's may be read-only.
  VantrelLoggerInfo_t copy;
  // Stays null when info is null, so the function must accept a null record.
  VantrelLoggerInfo_t* record = nullptr;
  if (info != nullptr) {
    copy = *info;
    record = &copy;
    if (record->pid == -1 && record->tid == -1 && record->maintid == -1) {
      record->pid = zet_vantrel_pid();
      record->tid = zet_vantrel_tid();
      record->maintid = zet_vantrel_maintid();
    }
  }
  if (log == nullptr) {
    if (record != nullptr) record->level = kLevelFatal;
    log = "NULL == _log";
  }
  // The record lives on this stack frame, and log may be a caller's buffer: the function must copy
  // what it wants to keep.
  appender_func_(record, log);
}

void VantrelLoggerCategory::VPrint(const VantrelLoggerInfo_t* info, const char* format,
                                   va_list list) {
  if (format == nullptr) {
    if (info == nullptr) {
      __WriteImpl(nullptr, "NULL == _format");
      return;
    }
    VantrelLoggerInfo_t fatal = *info;
    fatal.level = kLevelFatal;
    __WriteImpl(&fatal, "NULL == _format");
    return;
  }
  char text[kTextBufferSize] = {0};
  // This uses up list, so the caller must not read from it again after VPrint.
  vsnprintf(text, sizeof(text), format, list);
  __WriteImpl(info, text);
}

void VantrelLoggerCategory::Print(const VantrelLoggerInfo_t* info, const char* format, ...) {
  va_list list;
  va_start(list, format);
  VPrint(info, format, list);
  va_end(list);
}

}  // namespace comm
}  // namespace vantrel
