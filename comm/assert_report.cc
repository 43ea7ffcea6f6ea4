// Turns a failed check into a level-5 record on the default logger.

#include "comm/assert_report.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "comm/zet_vantrel_log.h"

namespace {
// Room for the head and the detail together, terminating NUL included; longer text is cut.
constexpr size_t kReportSize = 4096;


// list is null for a report without detail.
void Report(const char* file, int line, const char* func, const char* expression,
            const char* format, va_list* list) {
  VantrelLoggerInfo_t info;
  memset(&info, 0, sizeof(info));
  char text[kReportSize] = {0};

  // snprintf returns the length it wanted, not what it stored, so the result is clamped to 4095
  // before it serves as an offset. A 5000-character expression gives head 5010 and used 4095,
  // which leaves no room and skips the detail below; a negative result counts as 0.
  int head = snprintf(text, sizeof(text), "[ASSERT(%s)]", expression != nullptr ? expression : "");
  if (head < 0) head = 0;
  size_t used = static_cast<size_t>(head) < sizeof(text) - 1 ? static_cast<size_t>(head)
                                                             : sizeof(text) - 1;
  if (format != nullptr && list != nullptr && used < sizeof(text) - 1) {
    vsnprintf(text + used, sizeof(text) - used, format, *list);
  }

  info.level = kLevelFatal;
  info.tag = "";
  info.filename = file;
  info.funcname = func;
  info.line = line;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = zet_vantrel_pid();
  info.tid = zet_vantrel_tid();
  info.maintid = zet_vantrel_maintid();
  info.force_console = 0;
  zet_vantrel_Write(&info, text);
}

}  // namespace

void AssertFailedFormatV(const char* file, int line, const char* func, const char* expression,
                         const char* format, va_list list) {
  // vsnprintf leaves the list it reads indeterminate, so a copy is used up here and the caller's
  // own list can still be read after the call.
  va_list copy;
  va_copy(copy, list);
  Report(file, line, func, expression, format, &copy);
  va_end(copy);
}

void AssertFailedFormat(const char* file, int line, const char* func, const char* expression,
                        const char* format, ...) {
  va_list list;
  va_start(list, format);
  AssertFailedFormatV(file, line, func, expression, format, list);
  va_end(list);
}

void AssertFailed(const char* file, int line, const char* func, const char* expression) {
  Report(file, line, func, expression, nullptr, nullptr);
}
