// Turning one record into text. log_formater appends the stored log line
//   [L][yyyy-mm-dd +z hh:mm:ss.mmm][pid, tid*][tag][file, func, line][body\n
// at the view's position, or, when 5120 bytes or less are free, drops the
// record and counts it, writing a "[F]log_size <= 5*1024, err(%d, %d)" line
// when at least 128 bytes are free. ConsoleLog echoes a record to the
// Android log. Both may run on several threads at once.
#ifndef VANTREL_LOG_SRC_LOG_FORMATER_H_
#define VANTREL_LOG_SRC_LOG_FORMATER_H_

#include "comm/export.h"
#include "comm/ptrbuffer.h"
#include "comm/vantrel_types.h"

VANTREL_EXPORT void log_formater(const VantrelLoggerInfo_t* info, const char* logbody,
                                 PtrBuffer& log);
VANTREL_EXPORT void ConsoleLog(const VantrelLoggerInfo_t* info, const char* log);

// The last component of a source path: cut at the last backslash, or, when
// there is none, at the last slash; a trailing separator keeps the whole
// path. Null gives "".
const char* BaseFileName(const char* path);

#endif  // VANTREL_LOG_SRC_LOG_FORMATER_H_
