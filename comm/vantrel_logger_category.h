// A logger category: the level filter and record router of one named logger
// instance. It holds its own level, an opaque appender value kept for its
// creator, and the function that delivers its records. Like the flat
// interface, the write functions never consult the level: callers ask
// IsEnabledFor first.
//
// No lock: any thread may write, ask or change the level at any time (the
// level is one relaxed word); the appender value and the function never
// change after construction, so the function must guard itself. Made only by
// NewInstance; destroyed by __Release, or 5000 ms after DelayRelease, after
// which the category must not be used.
#ifndef VANTREL_COMM_VANTREL_LOGGER_CATEGORY_H_
#define VANTREL_COMM_VANTREL_LOGGER_CATEGORY_H_

#include <stdarg.h>
#include <stdint.h>

#include <functional>

#include "comm/export.h"
#include "comm/vantrel_types.h"

namespace vantrel {
namespace comm {

class VANTREL_EXPORT VantrelLoggerCategory {
 public:
  using AppenderFunc = std::function<void(const VantrelLoggerInfo_t* info, const char* log)>;

  // A category at level 6 (none) over appender and a copy of func (may be empty).
  static VantrelLoggerCategory* NewInstance(uintptr_t appender, AppenderFunc func);
  // Destroys the category 5000 ms later on a detached thread (null: nothing).
  static void DelayRelease(VantrelLoggerCategory* category);
  // Destroys the category at once (null: nothing).
  static void __Release(VantrelLoggerCategory* category);

  VantrelLoggerCategory(uintptr_t appender, AppenderFunc func);
  VantrelLoggerCategory(const VantrelLoggerCategory&) = delete;
  VantrelLoggerCategory& operator=(const VantrelLoggerCategory&) = delete;

  uintptr_t GetAppender() const { return appender_; }
  VantrelLogLevel GetLevel() const;
  // Any value is stored, without a range check.
  void SetLevel(VantrelLogLevel level);
  // level_ <= level, compared as signed 32-bit numbers.
  bool IsEnabledFor(VantrelLogLevel level) const;

  // Delivers a record on the caller's thread. The function receives a copy
  // of info whose ids are filled in when all three are -1; a null log becomes
  // "NULL == _log" at level 5. The caller's record is never written, so it
  // may be read-only. An empty function drops the record.
  void Write(const VantrelLoggerInfo_t* info, const char* log);
  void __WriteImpl(const VantrelLoggerInfo_t* info, const char* log);
  // Formats into at most 4095 characters, then writes; a null format becomes
  // "NULL == _format" at level 5.
  void VPrint(const VantrelLoggerInfo_t* info, const char* format, va_list list);
  void Print(const VantrelLoggerInfo_t* info, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

 private:
  ~VantrelLoggerCategory() = default;

  int32_t level_;  // a VantrelLogLevel; a plain word so that any value stays defined
  const uintptr_t appender_;
  const AppenderFunc appender_func_;
};

}  // namespace comm
}  // namespace vantrel

#endif  // VANTREL_COMM_VANTREL_LOGGER_CATEGORY_H_
