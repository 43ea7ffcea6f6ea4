// The process-wide default appender behind the flat logging interface.
// zet_vantrel_appender_open builds it and installs zet_vantrel_appender as the
// appender hook; the other functions forward to it while it is open and do
// nothing (or answer false / "") otherwise. An exit hook, registered by the
// first open, closes it at process exit or library unload.
//
// Threads: any thread may call any of these. Open and close are serialised by
// a process-wide close mutex; the hook and the forwarding functions take no
// lock: they read the atomic opened flag, then the atomic pointer. A closed
// default appender stays allocated for 5000 ms, so a call that raced with the
// close ends on a closed appender, which refuses it.
#ifndef VANTREL_LOG_SRC_DEFAULT_APPENDER_H_
#define VANTREL_LOG_SRC_DEFAULT_APPENDER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "comm/export.h"
#include "comm/vantrel_types.h"
#include "log/src/vantrel_log_config.h"

// The appender hook: the record goes to the default appender while it is open.
VANTREL_EXPORT void zet_vantrel_appender(const VantrelLoggerInfo_t* info, const char* log);

// Builds and opens the default appender; while one exists, writes the
// "already opened" notice into it instead and changes nothing.
VANTREL_EXPORT void zet_vantrel_appender_open(const VantrelLogConfig& config);
// Closes the default appender, forgets it and frees it 5000 ms later.
VANTREL_EXPORT void zet_vantrel_appender_close();

VANTREL_EXPORT void zet_vantrel_appender_flush();
VANTREL_EXPORT void zet_vantrel_appender_flush_sync();
VANTREL_EXPORT void zet_vantrel_appender_setmode(VantrelAppenderMode mode);
VANTREL_EXPORT bool zet_vantrel_appender_get_current_log_path(char* buf, unsigned int len);
VANTREL_EXPORT bool zet_vantrel_appender_get_current_log_cache_path(char* buf, unsigned int len);
// Remembered for the next open as well.
VANTREL_EXPORT void zet_vantrel_appender_set_console_log(bool is_open);
VANTREL_EXPORT void zet_vantrel_appender_set_max_file_size(uint64_t max_byte_size);
VANTREL_EXPORT void zet_vantrel_appender_set_max_alive_duration(int64_t max_time);
VANTREL_EXPORT bool zet_vantrel_appender_getfilepath_from_timespan(
    int timespan, const char* prefix, std::vector<std::string>& filepath_vec);
VANTREL_EXPORT bool zet_vantrel_appender_make_logfile_name(int timespan, const char* prefix,
                                                           std::vector<std::string>& filepath_vec);

// Dumps memory through the default appender; "" while none is open.
extern "C" VANTREL_EXPORT const char* zet_vantrel_dump(const void* buffer, size_t len);

#endif  // VANTREL_LOG_SRC_DEFAULT_APPENDER_H_
