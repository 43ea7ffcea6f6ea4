// Housekeeping: deleting aged log files and dump directories, moving aged
// cache files into the log directory. Both run once per open on delayed
// detached threads; each task holds the appender until it has run, so a
// release never frees an appender under a pending task.
#include <time.h>

#include <boost/bind/bind.hpp>
#include <boost/filesystem/path.hpp>

#include "comm/strutil.h"
#include "comm/unix/thread/lock.h"
#include "log/src/appender_clock.h"
#include "log/src/appender_dir_mutex.h"
#include "log/src/appender_fs.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

const char kLogFileExtension[] = ".vexa";
const char kLogExtension[] = "vexa";
const int64_t kSecondsPerDay = 24 * 60 * 60;

// The dated dump directories: exactly 8 ASCII digits.
bool IsDumpDirectoryName(const std::string& name) {
  if (name.size() != 8) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whole seconds of the wall clock, read once per scan.
time_t AppenderNow() {
  timeval tv;
  AppenderWallClock(&tv);
  return tv.tv_sec;
}

int64_t AgeOf(const FsEntry& entry, time_t now) {
  return static_cast<int64_t>(now) - static_cast<int64_t>(FsLastWriteTime(entry.path));
}

}  // namespace

void VantrelLoggerAppender::__DelTimeoutFile(const std::string& log_path) {
  ScopedLock<Mutex> dir_lock(sg_dir_mutex);
  if (!dir_lock.islocked()) return;

  const time_t now = AppenderNow();
  if (!FsIsDirectory(log_path)) return;

  for (const FsEntry& entry : FsListDirectory(log_path)) {
    const int64_t age = AgeOf(entry, now);
    if (age <= 0 || age <= max_alive_duration_.load()) continue;

    if (entry.type == kFsRegular &&
        boost::filesystem::path(entry.name).extension().string() == kLogFileExtension) {
      FsRemove(entry.path);
    } else if (entry.type == kFsDirectory && IsDumpDirectoryName(entry.name)) {
      FsRemoveAll(entry.path);
    }
  }
}

void VantrelLoggerAppender::__MoveOldFiles(const std::string& src_path,
                                           const std::string& dest_path,
                                           const std::string& nameprefix) {
  ScopedLock<Mutex> dir_lock(sg_dir_mutex);
  if (!dir_lock.islocked()) return;
  if (src_path == dest_path) return;
  if (!FsIsDirectory(src_path)) return;

  ScopedLock<Mutex> file_lock(file_mutex_);
  if (!file_lock.islocked()) return;

  timeval tv;
  AppenderWallClock(&tv);
  const time_t now = tv.tv_sec;
  // The day's cache file, into which the file output still writes while
  // caching applies.
  char today_cache[1024] = {0};
  __MakeLogFileName(tv, src_path, config_.nameprefix.c_str(), kLogExtension, today_cache,
                    sizeof(today_cache));

  for (const FsEntry& entry : FsListDirectory(src_path)) {
    if (!StartsWith(entry.name, nameprefix) || !EndsWith(entry.path, kLogExtension)) continue;

    const int64_t cachedays = config_.cachedays;
    const int64_t age = AgeOf(entry, now);
    const bool due = cachedays < 1 || age <= 0 || age >= cachedays * kSecondsPerDay;
    if (!due) continue;
    if (entry.path == today_cache && __CacheLogs()) continue;

    // The open file (the synchronous mode keeps it) may be this one: close it
    // first, as the file output's own move does, so no record goes to a
    // removed file; the next piece opens the right day's file again.
    __CloseLogFile();
    // A failed append ends the scan: what is left waits for the next open.
    if (!__AppendFile(entry.path, config_.logdir + "/" + entry.name)) break;
  }
}

void VantrelLoggerAppender::__StartDelTimeoutTask(const std::string& dir, int64_t delay_ms) {
  __AcquireHold();
  Thread task(boost::bind(&VantrelLoggerAppender::__RunDelTimeoutTask, this, dir));
  if (task.start_after(delay_ms) != 0) __ReleaseHold(this);
}

void VantrelLoggerAppender::__StartMoveOldFilesTask(const std::string& cachedir,
                                                    const std::string& logdir,
                                                    const std::string& nameprefix,
                                                    int64_t delay_ms) {
  __AcquireHold();
  Thread task(boost::bind(&VantrelLoggerAppender::__RunMoveOldFilesTask, this, cachedir, logdir,
                          nameprefix));
  if (task.start_after(delay_ms) != 0) __ReleaseHold(this);
}

void VantrelLoggerAppender::__RunDelTimeoutTask(VantrelLoggerAppender* self,
                                                const std::string& dir) {
  self->__DelTimeoutFile(dir);
  __ReleaseHold(self);
}

void VantrelLoggerAppender::__RunMoveOldFilesTask(VantrelLoggerAppender* self,
                                                  const std::string& cachedir,
                                                  const std::string& logdir,
                                                  const std::string& nameprefix) {
  self->__MoveOldFiles(cachedir, logdir, nameprefix);
  __ReleaseHold(self);
}

void VantrelLoggerAppender::__AcquireHold() { holds_.fetch_add(1, std::memory_order_relaxed); }

void VantrelLoggerAppender::__ReleaseHold(VantrelLoggerAppender* self) {
  if (self && self->holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete self;
}
