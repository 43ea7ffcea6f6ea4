// Demo: logs a few records through libvantrel's flat interface with an
// appender hook that formats each record into a log line and prints it.
#include <stdio.h>
#include <sys/time.h>

#include "comm/ptrbuffer.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/log_formater.h"

namespace {

void PrintLine(const VantrelLoggerInfo_t* info, const char* log) {
  char line[16384] = {0};
  PtrBuffer view(line, 0, sizeof(line));
  log_formater(info, log, view);
  fwrite(line, 1, view.Length(), stdout);
}

VantrelLoggerInfo_t Record(VantrelLogLevel level, const char* tag, int line) {
  VantrelLoggerInfo_t info{};
  info.level = level;
  info.tag = tag;
  info.filename = __FILE__;
  info.funcname = "main";
  info.line = line;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = info.tid = info.maintid = -1;  // the library fills them in
  return info;
}

void Printf(VantrelLoggerInfo_t* info, const char* format, ...) {
  va_list list;
  va_start(list, format);
  zet_vantrel_VPrint(info, format, list);
  va_end(list);
}

}  // namespace

int main() {
  zet_vantrel_SetAppender(&PrintLine);

  VantrelLoggerInfo_t hello = Record(kLevelInfo, "demo", __LINE__);
  zet_vantrel_Write(&hello, "hello from libvantrel");
  VantrelLoggerInfo_t warn = Record(kLevelWarn, "demo", __LINE__);
  Printf(&warn, "disk %d%% full, %s", 91, "rotating soon");
  VantrelLoggerInfo_t missing = Record(kLevelDebug, "demo", __LINE__);
  zet_vantrel_Write(&missing, nullptr);  // a null text becomes a fatal notice
  zet_vantrel_Assert(&hello, "1 == 2", "an assertion report");
  zet_vantrel_Write(nullptr, "a record without header");

  zet_vantrel_SetAppender(nullptr);
  return 0;
}
