// Named logger instances beside the default logger. An instance is an
// appender paired with a category that holds its level and a write function
// bound to that appender; its name is the settings' name prefix and its
// handle is the category's address. Handle 0 stands for the default logger:
// the routing functions send it to the flat interface or to the default
// appender's functions.
//
// Creation, lookup and release are serialised by one registry mutex, held
// across the new appender's open and the released appender's close. The
// routing functions take no lock and do no lookup: a handle must be 0 or one
// that was returned by creation and released no more than 5000 ms ago.
#ifndef VANTREL_LOG_SRC_VANTREL_LOGGER_INSTANCE_H_
#define VANTREL_LOG_SRC_VANTREL_LOGGER_INSTANCE_H_

#include <stdint.h>

#include <map>
#include <string>

#include "comm/export.h"
#include "comm/vantrel_types.h"
#include "log/src/vantrel_log_config.h"

namespace vantrel {
namespace comm {
class VantrelLoggerCategory;
}  // namespace comm

namespace vexa {

typedef std::map<std::string, vantrel::comm::VantrelLoggerCategory*> VantrelLoggerInstanceMap;

// The instance named config.nameprefix: the existing one (its settings and
// level kept), or a new one opened with config and set to level. Null, with
// one console line saying why, for an empty log directory or name prefix.
vantrel::comm::VantrelLoggerCategory* NewVantrelLoggerInstance(const VantrelLogConfig& config,
                                                              VantrelLogLevel level);
vantrel::comm::VantrelLoggerCategory* GetVantrelLoggerInstance(const char* name);
// Unregisters and closes the instance now; frees it 5000 ms later.
VANTREL_EXPORT void ReleaseVantrelLoggerInstance(const char* name);

// Writes to the default logger (0) or the instance; never writes into info.
VANTREL_EXPORT void VantrelLoggerWrite(uintptr_t instance_ptr, const VantrelLoggerInfo_t* info,
                                       const char* log);
bool VantrelLoggerIsEnabledFor(uintptr_t instance_ptr, VantrelLogLevel level);
VantrelLogLevel VantrelLoggerGetLevel(uintptr_t instance_ptr);
void VantrelLoggerSetLevel(uintptr_t instance_ptr, VantrelLogLevel level);
void VantrelLoggerSetAppenderMode(uintptr_t instance_ptr, VantrelAppenderMode mode);
void VantrelLoggerFlush(uintptr_t instance_ptr, bool is_sync);
void VantrelLoggerSetConsoleLogOpen(uintptr_t instance_ptr, bool is_open);
void VantrelLoggerSetMaxFileSize(uintptr_t instance_ptr, uint64_t max_byte_size);
void VantrelLoggerSetMaxAliveTime(uintptr_t instance_ptr, int64_t max_time);

}  // namespace vexa
}  // namespace vantrel

#endif  // VANTREL_LOG_SRC_VANTREL_LOGGER_INSTANCE_H_
