/*
 * Keeps a registry of named loggers and offers calls that act either on one of them or on the
 * process-wide flat interface. Each registry entry is a category whose write callback leads to its
 * own appender. Callers pass the category's address as an integer handle, and 0 selects the flat
 * zet_vantrel functions. Level calls go to the category, while mode, flush, console and file
 * limits go to the appender behind it. The registry mutex covers creation, lookup and release, but
 * not the calls made through a handle.
 */
#include "log/src/vantrel_logger_instance.h"

#include <stdio.h>

#include "comm/unix/thread/lock.h"
#include "comm/unix/thread/mutex.h"
#include "comm/vantrel_logger_category.h"
#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"
#include "log/src/default_appender.h"
#include "log/src/log_formater.h"
#include "log/src/zet_vantrel_appender.h"

namespace vantrel {
namespace vexa {

using vantrel::comm::VantrelLoggerCategory;

namespace {

// The mutex is built before the map and destroyed after it. At exit the map
// goes, but the instances it points to are neither closed nor freed: what
// they buffered stays in their cache files for the next open.
Mutex sg_registry_mutex;
VantrelLoggerInstanceMap sg_instance_map;

// The cast is unchecked: the handle must be the address of a live category. Callers test for 0
// first, because 0 means the flat interface here and not a missing logger.
VantrelLoggerCategory* Category(uintptr_t instance_ptr) {
  return reinterpret_cast<VantrelLoggerCategory*>(instance_ptr);
}

VantrelLoggerAppender* Appender(uintptr_t instance_ptr) {
  return reinterpret_cast<VantrelLoggerAppender*>(Category(instance_ptr)->GetAppender());
}

}  // namespace

VantrelLoggerCategory* NewVantrelLoggerInstance(const VantrelLogConfig& config,
                                                VantrelLogLevel level) {
  // Checked before the lock, as it needs no shared state. When both are empty, the message names
  // the log directory.
  if (config.logdir.empty() || config.nameprefix.empty()) {
    char why[256] = {0};
    snprintf(why, sizeof(why), "logger instance %s not created: the %s is empty",
             config.nameprefix.c_str(), config.logdir.empty() ? "log directory" : "name prefix");
    // Zeroed fields are enough here: ConsoleLog prints null names as empty text.
    VantrelLoggerInfo_t info = {};
    info.level = kLevelError;
    ConsoleLog(&info, why);
    return nullptr;
  }
  ScopedLock<Mutex> lock(sg_registry_mutex);
  if (!lock.islocked()) return nullptr;

  auto found = sg_instance_map.find(config.nameprefix);
  // The name prefix alone identifies an instance. A second call with the same prefix gets the
  // existing category, and its other settings and level are ignored.
  if (found != sg_instance_map.end()) return found->second;

  // Built while the lock is held, so two threads asking for the same prefix cannot both create an
  // appender.
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  VantrelLoggerCategory* category = VantrelLoggerCategory::NewInstance(
      reinterpret_cast<uintptr_t>(appender),
      [appender](const VantrelLoggerInfo_t* info, const char* log) { appender->Write(info, log); });
  // Set before the category enters the map, so no lookup can return it without its level.
  category->SetLevel(level);
  sg_instance_map[config.nameprefix] = category;
  return category;
}

VantrelLoggerCategory* GetVantrelLoggerInstance(const char* name) {
  if (name == nullptr) return nullptr;
  ScopedLock<Mutex> lock(sg_registry_mutex);
  // Null therefore means either an unknown name or a lock that was not obtained.
  if (!lock.islocked()) return nullptr;
  auto found = sg_instance_map.find(name);
  return found == sg_instance_map.end() ? nullptr : found->second;
}

void ReleaseVantrelLoggerInstance(const char* name) {
  if (name == nullptr) return;
  ScopedLock<Mutex> lock(sg_registry_mutex);
  if (!lock.islocked()) return;
  auto found = sg_instance_map.find(name);
  if (found == sg_instance_map.end()) return;

  VantrelLoggerCategory* category = found->second;
  // The appender is fetched through the category, so this has to happen before the category itself
  // is given up.
  VantrelLoggerAppender::DelayRelease(
      reinterpret_cast<VantrelLoggerAppender*>(category->GetAppender()));
  VantrelLoggerCategory::DelayRelease(category);
  // Once erased, the same prefix can be created anew with different settings. Releasing a name
  // that is not in the map does nothing.
  sg_instance_map.erase(found);
}

void VantrelLoggerWrite(uintptr_t instance_ptr, const VantrelLoggerInfo_t* info,
                        const char* log) {
  if (instance_ptr == 0) {
    // The flat interface completes the record it is given (ids, level): give
    // it a copy, so the caller's record, which may be read-only, stays as it is.
    if (info == nullptr) {
      zet_vantrel_Write(nullptr, log);
      return;
    }
    // The copy is shallow: tag, file and function texts are still the caller's and must stay valid
    // during the call.
    VantrelLoggerInfo_t record = *info;
    zet_vantrel_Write(&record, log);
    return;
  }
  // The instance path passes the caller's record on as it is, without a copy. The level is not
  // tested here on either path.
  Category(instance_ptr)->Write(info, log);
}

bool VantrelLoggerIsEnabledFor(uintptr_t instance_ptr, VantrelLogLevel level) {
  if (instance_ptr == 0) return zet_vantrel_IsEnabledFor(level);
  return Category(instance_ptr)->IsEnabledFor(level);
}

VantrelLogLevel VantrelLoggerGetLevel(uintptr_t instance_ptr) {
  if (instance_ptr == 0) return zet_vantrel_Level();
  return Category(instance_ptr)->GetLevel();
}

void VantrelLoggerSetLevel(uintptr_t instance_ptr, VantrelLogLevel level) {
  if (instance_ptr == 0) {
    zet_vantrel_SetLevel(level);
    return;
  }
  Category(instance_ptr)->SetLevel(level);
}

void VantrelLoggerSetAppenderMode(uintptr_t instance_ptr, VantrelAppenderMode mode) {
  if (instance_ptr == 0) {
    zet_vantrel_appender_setmode(mode);
    return;
  }
  // The mode belongs to the appender, so the call goes through the category to reach it, unlike
  // the level calls above.
  Appender(instance_ptr)->SetMode(mode);
}

void VantrelLoggerFlush(uintptr_t instance_ptr, bool is_sync) {
  if (instance_ptr == 0) {
    is_sync ? zet_vantrel_appender_flush_sync() : zet_vantrel_appender_flush();
    return;
  }
  VantrelLoggerAppender* appender = Appender(instance_ptr);
  // is_sync picks the same pair of operations as on the flat path, but only this instance's
  // appender is flushed.
  is_sync ? appender->FlushSync() : appender->Flush();
}

void VantrelLoggerSetConsoleLogOpen(uintptr_t instance_ptr, bool is_open) {
  if (instance_ptr == 0) {
    zet_vantrel_appender_set_console_log(is_open);
    return;
  }
  Appender(instance_ptr)->SetConsoleLog(is_open);
}

void VantrelLoggerSetMaxFileSize(uintptr_t instance_ptr, uint64_t max_byte_size) {
  if (instance_ptr == 0) {
    zet_vantrel_appender_set_max_file_size(max_byte_size);
    return;
  }
  // The limit is passed on unchanged and applies to this one appender; other instances and the
  // flat interface keep theirs.
  Appender(instance_ptr)->SetMaxFileSize(max_byte_size);
}

void VantrelLoggerSetMaxAliveTime(uintptr_t instance_ptr, int64_t max_time) {
  if (instance_ptr == 0) {
    zet_vantrel_appender_set_max_alive_duration(max_time);
    return;
  }
  Appender(instance_ptr)->SetMaxAliveDuration(max_time);
}

}  // namespace vexa
}  // namespace vantrel
