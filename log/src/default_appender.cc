/*
 * Keeps one appender for the process behind an atomic pointer and an atomic opened flag, and
 * forwards the flat calls to it. Opening publishes the pointer first and raises the flag after it;
 * closing lowers the flag first and clears the pointer last, so new calls are turned away before
 * the object is shut down. The exit hook and the explicit close both claim the shutdown by
 * swapping the flag to false.
 */
#include "log/src/default_appender.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "comm/unix/thread/mutex.h"
#include "comm/unix/thread/lock.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/appender_close_mutex.h"
#include "log/src/fork_generation.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

std::atomic<VantrelLoggerAppender*> sg_default_appender{nullptr};
std::atomic<bool> sg_appender_opened{false};
std::atomic<bool> sg_console_log{false};
std::once_flag s_on_exit_registered;
// Fork generation of the process that opened the default appender.
std::atomic<uint32_t> sg_open_generation{0};

// The default appender while it is open, else null.
VantrelLoggerAppender* OpenedAppender() {
  // Open stores the pointer before this flag, so a raised flag means the pointer was already set.
  // A close can still clear it between the two loads, which is why callers test the result for
  // null.
  if (!sg_appender_opened.load()) return nullptr;
  return sg_default_appender.load();
}

void zet_vantrel_appender_on_exit() {
  // A forked child: the appender is the parent's, and the close mutex may be
  // held by one of the parent's threads, which do not exist here.
  if (sg_open_generation.load() != ForkGeneration()) return;
  // Waits for a close running on another thread, so that it ends before the
  // process does. Should the lock fail, the flag still keeps the close single.
  ScopedLock<Mutex> lock(sg_close_mutex);
  // The exchange returns the old value, so only the caller that sees true goes on to Close.
  if (!sg_appender_opened.exchange(false)) return;
  VantrelLoggerAppender* appender = sg_default_appender.load();
  // The object is not passed to DelayRelease here and the pointer stays set, so a thread still
  // inside a forwarded call keeps a live object.
  if (appender != nullptr) appender->Close();
}

}  // namespace

void zet_vantrel_appender(const VantrelLoggerInfo_t* info, const char* log) {
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->Write(info, log);
}

void zet_vantrel_appender_open(const VantrelLogConfig& config) {
  ScopedLock<Mutex> lock(sg_close_mutex);
  if (!lock.islocked()) return;

  // Tests the pointer, not the flag. The new config is used only for the text of the notice; the
  // existing appender keeps its own.
  if (VantrelLoggerAppender* existing = sg_default_appender.load()) {
    existing->WriteTips2File("appender has already been opened. _dir:%s _nameprefix:%s",
                             config.logdir.c_str(), config.nameprefix.c_str());
    return;
  }

  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  sg_open_generation.store(ForkGeneration());
  sg_default_appender.store(appender);
  // Applied before the flag goes up, so the first forwarded record already follows a console
  // choice made before the open.
  appender->SetConsoleLog(sg_console_log.load());
  sg_appender_opened.store(true);
  // Installed after the flag is raised: a record arriving through the hook earlier would find no
  // opened appender and be dropped.
  zet_vantrel_SetAppender(&zet_vantrel_appender);
  // One registration serves later opens too, because the exit hook looks up the current pointer
  // when it runs.
  std::call_once(s_on_exit_registered, [] { atexit(&zet_vantrel_appender_on_exit); });
}

void zet_vantrel_appender_close() {
  ScopedLock<Mutex> lock(sg_close_mutex);
  if (!lock.islocked()) return;
  if (!sg_appender_opened.exchange(false)) return;

  VantrelLoggerAppender* appender = sg_default_appender.load();
  appender->Close();
  VantrelLoggerAppender::DelayRelease(appender);
  // Cleared while the mutex is still held, so the next open finds no appender and builds a new
  // one.
  sg_default_appender.store(nullptr);
}

// Only wakes the writer thread and returns, without waiting for the block to reach a file.
void zet_vantrel_appender_flush() {
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->Flush();
}

// Moves the block on the calling thread; in synchronous mode it does nothing.
void zet_vantrel_appender_flush_sync() {
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->FlushSync();
}

void zet_vantrel_appender_setmode(VantrelAppenderMode mode) {
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->SetMode(mode);
}

bool zet_vantrel_appender_get_current_log_path(char* buf, unsigned int len) {
  VantrelLoggerAppender* appender = OpenedAppender();
  return appender != nullptr && appender->GetCurrentLogPath(buf, len);
}

bool zet_vantrel_appender_get_current_log_cache_path(char* buf, unsigned int len) {
  VantrelLoggerAppender* appender = OpenedAppender();
  return appender != nullptr && appender->GetCurrentLogCachePath(buf, len);
}

void zet_vantrel_appender_set_console_log(bool is_open) {
  // Stored even when no appender is open, since open reads it.
  sg_console_log.store(is_open);
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->SetConsoleLog(is_open);
}

void zet_vantrel_appender_set_max_file_size(uint64_t max_byte_size) {
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->SetMaxFileSize(max_byte_size);
}

void zet_vantrel_appender_set_max_alive_duration(int64_t max_time) {
  if (VantrelLoggerAppender* appender = OpenedAppender()) appender->SetMaxAliveDuration(max_time);
}

bool zet_vantrel_appender_getfilepath_from_timespan(int timespan, const char* prefix,
                                                    std::vector<std::string>& filepath_vec) {
  VantrelLoggerAppender* appender = OpenedAppender();
  return appender != nullptr && appender->GetfilepathFromTimespan(timespan, prefix, filepath_vec);
}

bool zet_vantrel_appender_make_logfile_name(int timespan, const char* prefix,
                                            std::vector<std::string>& filepath_vec) {
  VantrelLoggerAppender* appender = OpenedAppender();
  return appender != nullptr && appender->MakeLogfileName(timespan, prefix, filepath_vec);
}

const char* zet_vantrel_dump(const void* buffer, size_t len) {
  VantrelLoggerAppender* appender = OpenedAppender();
  return appender != nullptr ? appender->Dump(buffer, len) : "";
}

// Test seam (test/support/default_appender_access.h); not exported.
VantrelLoggerAppender* DefaultAppenderForTest();
VantrelLoggerAppender* DefaultAppenderForTest() { return OpenedAppender(); }
