// File output: every piece of bytes reaches the day's file through __Log2File,
// in the cache or the log directory, with failed writes cut back out. Each
// piece is one write on an append-mode descriptor under the file's append
// lock, so writers of several processes sharing a day's file keep it
// decodable.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "comm/autobuffer.h"
#include "comm/unix/thread/lock.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/appender_append_lock.h"
#include "log/src/appender_clock.h"
#include "log/src/appender_fs.h"
#include "log/src/appender_held_locks.h"
#include "log/src/appender_mode.h"
#include "log/src/log_formater.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

const char kLogExtension[] = "vexa";
const uintmax_t kMinCacheSpace = 1ull << 30;
const int64_t kClockJumpSlackSeconds = 300;

// Unbuffered, so that each piece is one write whose failure is seen at once
// and the position used for the roll-back is the file's real length.
FILE* OpenForAppend(const char* path) {
  FILE* file = fopen(path, "ab");
  if (file) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

void VantrelLoggerAppender::__Log2File(const void* data, unsigned long len, bool move_file) {
  if (!data || len == 0 || config_.logdir.empty()) return;
  // Inside this thread's move of a block the file mutex is held already.
  if (HeldAppenderLocks::HeldBy(this)) {
    __Log2FileLocked(data, len, move_file);
    return;
  }
  ScopedLock<Mutex> lock(file_mutex_);
  __Log2FileLocked(data, len, move_file);
}

void VantrelLoggerAppender::__Log2FileLocked(const void* data, unsigned long len, bool move_file) {
  if (!data || len == 0 || config_.logdir.empty()) return;
  const VantrelAppenderMode mode = LoadAppenderMode(config_.mode);
  const bool async_mode = mode == kAppenderAsync;
  const bool sync_mode = mode == kAppenderSync;
  const char* prefix = config_.nameprefix.c_str();

  if (config_.cachedir.empty()) {
    if (__OpenLogFile(config_.logdir)) {
      __WriteFile(data, len, file_);
      if (async_mode) __CloseLogFile();
    }
    return;
  }

  timeval tv;
  AppenderWallClock(&tv);
  char cache_path[1024] = {0};
  __MakeLogFileName(tv, config_.cachedir, prefix, kLogExtension, cache_path, sizeof(cache_path));
  const bool cache_logs = __CacheLogs();

  // While caching applies, and afterwards as long as the day's cache file exists.
  if ((cache_logs || FsExists(cache_path)) && __OpenLogFile(config_.cachedir)) {
    __WriteFile(data, len, file_);
    if (async_mode) __CloseLogFile();
    if (cache_logs || !move_file) return;

    char log_path[1024] = {0};
    __MakeLogFileName(tv, config_.logdir, prefix, kLogExtension, log_path, sizeof(log_path));
    if (__AppendFile(cache_path, log_path)) {
      if (sync_mode) __CloseLogFile();
      FsRemove(cache_path);
    }
    return;
  }

  // The log directory, and the cache directory as the last resort.
  bool written = false;
  if (__OpenLogFile(config_.logdir)) {
    written = __WriteFile(data, len, file_);
    if (async_mode) __CloseLogFile();
    if (written) return;
    if (sync_mode) __CloseLogFile();
  }
  if (__OpenLogFile(config_.cachedir)) {
    __WriteFile(data, len, file_);
    if (async_mode) __CloseLogFile();
  }
}

bool VantrelLoggerAppender::__CacheLogs() {
  if (config_.cachedir.empty() || config_.cachedays <= 0) return false;

  timeval tv;
  AppenderWallClock(&tv);
  char log_path[1024] = {0};
  __MakeLogFileName(tv, config_.logdir, config_.nameprefix.c_str(), kLogExtension, log_path,
                    sizeof(log_path));
  if (FsExists(log_path)) return false;
  return AppenderSpaceOf(config_.cachedir).available >= kMinCacheSpace;
}

bool VantrelLoggerAppender::__OpenLogFile(const std::string& log_dir) {
  if (config_.logdir.empty()) return false;

  timeval tv;
  AppenderWallClock(&tv);
  const int64_t now = tv.tv_sec;
  if (file_) {
    if (AppenderSameLocalDay(now, file_open_time_)) return true;
    fclose(file_);
    file_ = nullptr;
  }

  const uint64_t now_tick = AppenderTickMs();
  file_open_time_ = now;
  char log_path[1024] = {0};
  __MakeLogFileName(tv, log_dir, config_.nameprefix.c_str(), kLogExtension, log_path,
                    sizeof(log_path));

  if (now < last_open_time_) {
    // The clock went back: keep writing where the records of that time went.
    file_ = OpenForAppend(last_file_path_);
    if (!file_) {
      int err = errno;
      __WriteTips2Console("open file error:%d %s, path:%s", err, strerror(err), last_file_path_);
    }
    return file_ != nullptr;
  }

  file_ = OpenForAppend(log_path);
  if (!file_ && errno == ENOENT) {
    // The directory vanished since the open: make it once more. The directory
    // mutex comes before file_mutex_, so it is not taken here; making a
    // directory that exists already is harmless.
    AppenderCreateDirectories(log_dir);
    file_ = OpenForAppend(log_path);
  }
  if (!file_) {
    int err = errno;
    __WriteTips2Console("open file error:%d %s, path:%s", err, strerror(err), log_path);
  }

  const int64_t time_diff = now - last_open_time_;
  const uint64_t tick_diff = now_tick - last_open_tick_;
  if (last_open_time_ != 0 &&
      time_diff > static_cast<int64_t>(tick_diff / 1000) + kClockJumpSlackSeconds) {
    char last_time[64] = {0};
    char now_time[64] = {0};
    AppenderTimeText(last_open_time_, last_time, sizeof(last_time));
    AppenderTimeText(now, now_time, sizeof(now_time));
    char notice[1024] = {0};
    // A long last path cuts the notice at its 1024 bytes.
    if (snprintf(notice, sizeof(notice),
                 "[F][ last log file:%s from %s to %s, time_diff:%ld, tick_diff:%lu\n",
                 last_file_path_, last_time, now_time, static_cast<long>(time_diff),
                 static_cast<unsigned long>(tick_diff)) < 0) {
      notice[0] = '\0';
    }
    AutoBuffer block(128);
    if (file_ && __WrapPlainBlock(notice, strnlen(notice, sizeof(notice)), block)) {
      __WriteFile(block.Ptr(), block.Length(), file_);
    }
  }

  memcpy(last_file_path_, log_path, sizeof(last_file_path_));
  last_open_time_ = now;
  last_open_tick_ = now_tick;
  return file_ != nullptr;
}

bool VantrelLoggerAppender::__WriteFile(const void* data, unsigned long len, FILE* file) {
  if (!file) return false;
  if (ftell(file) < 0) return false;

  int err = 0;
  {
    // Under the append lock the file's length is where this piece begins,
    // whoever else appends to the file, so the roll-back cuts only this piece.
    AppendLock lock(fileno(file));
    const long before_len = lock.FileLength();
    if (fwrite(data, len, 1, file) == 1) return true;
    err = ferror(file);
    if (before_len >= 0 && ftruncate(fileno(file), before_len) != 0) {
      // Nothing more can be done: the notice below still marks the damage.
    }
    fseek(file, 0, SEEK_END);
  }
  __WriteTips2Console("write file error:%d", err);

  char notice[256] = {0};
  snprintf(notice, sizeof(notice), "\nwrite file error:%d\n", err);
  AutoBuffer block(128);
  if (__WrapPlainBlock(notice, strnlen(notice, sizeof(notice)), block)) {
    if (fwrite(block.Ptr(), block.Length(), 1, file) != 1) {
      // The notice is best effort.
    }
  }
  return false;
}

bool VantrelLoggerAppender::__AppendFile(const std::string& src_file,
                                         const std::string& dst_file) {
  if (src_file == dst_file) return false;
  if (!FsExists(src_file)) return false;
  if (FsFileSize(src_file) == 0) return true;

  FILE* src = fopen(src_file.c_str(), "rb");
  if (!src) return false;
  FILE* dst = OpenForAppend(dst_file.c_str());
  if (!dst) {
    fclose(src);
    return false;
  }

  bool complete = false;
  {
    // The whole copy is one piece of the destination, which another
    // process's appender may share.
    AppendLock lock(fileno(dst));
    fseek(src, 0, SEEK_END);
    const long src_len = ftell(src);
    const long dst_len = lock.FileLength();
    fseek(src, 0, SEEK_SET);

    char chunk[4096];
    while (!feof(src)) {
      size_t got = fread(chunk, 1, sizeof(chunk), src);
      if (got == 0 || ferror(src)) break;
      if (fwrite(chunk, got, 1, dst) != 1 || ferror(dst)) break;
    }

    complete = dst_len >= 0 && lock.FileLength() >= src_len + dst_len;
    if (!complete && dst_len >= 0 && ftruncate(fileno(dst), dst_len) != 0) {
      // The destination keeps a partial copy; the source stays for the next try.
    }
  }
  fclose(src);
  fclose(dst);
  return complete;
}

void VantrelLoggerAppender::__WriteTips2Console(const char* tips_format, ...) {
  if (!tips_format) return;
  char tips[4096] = {0};
  va_list args;
  va_start(args, tips_format);
  vsnprintf(tips, sizeof(tips), tips_format, args);
  va_end(args);

  VantrelLoggerInfo_t info = {};
  info.level = kLevelError;
  ConsoleLog(&info, tips);
}

void VantrelLoggerAppender::__CloseLogFile() {
  if (!file_) return;
  file_open_time_ = 0;
  fclose(file_);
  file_ = nullptr;
}

void VantrelLoggerAppender::__GetMarkInfo(char* info, unsigned long info_len) {
  if (!info || info_len == 0) return;
  timeval tv;
  AppenderWallClock(&tv);
  char time_text[64] = {0};
  AppenderTimeText(tv.tv_sec, time_text, sizeof(time_text));
  snprintf(info, info_len, "[%jd,%jd][%s]", zet_vantrel_pid(), zet_vantrel_tid(), time_text);
}
