// File output: every piece of bytes reaches the day's file through
// __WritePiece, in the cache or the log directory (the other one when that
// fails), with failed writes cut back out. The file is chosen, the day's
// cache file moved, the file opened and its append lock taken before the
// piece is asked for its bytes, so that a flush holds the buffer mutex only
// for its block's one write. Each piece is one write on an append-mode
// descriptor under the file's append lock, so writers of several processes
// sharing a day's file keep it decodable. A failed write is named on the
// console and in the file once per streak of failures, with its errno.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "comm/autobuffer.h"
#include "comm/unix/thread/lock.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/appender_append_lock.h"
#include "log/src/appender_clock.h"
#include "log/src/appender_file_move.h"
#include "log/src/appender_fs.h"
#include "log/src/appender_held_locks.h"
#include "log/src/appender_mode.h"
#include "log/src/log_formater.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

const char kLogExtension[] = "vexa";
const uintmax_t kMinCacheSpace = 1ull << 30;
const int64_t kClockJumpSlackSeconds = 300;
// Opens of the day's file for one piece while moves keep taking it away.
const int kLockAttempts = 3;

// Unbuffered, so that each piece is one write whose failure is seen at once
// and the position used for the roll-back is the file's real length.
FILE* OpenForAppend(const char* path) {
  FILE* file = fopen(path, "ab");
  if (file) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// One write of the bytes at the file's end, under its append lock; when it
// fails the file is cut back to its length before it. 0 or the errno.
int AppendOrCut(FILE* file, const void* data, size_t len, const AppendLock& lock) {
  const long before_len = lock.FileLength();
  errno = 0;
  if (fwrite(data, len, 1, file) == 1) return 0;
  const int err = errno != 0 ? errno : EIO;
  if (before_len >= 0 && ftruncate(fileno(file), before_len) != 0) {
    // Nothing more can be done: a reader skips the torn piece as damage.
  }
  clearerr(file);
  fseek(file, 0, SEEK_END);
  return err;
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

namespace {

struct PlainPiece {
  const void* data;
  unsigned long len;
};

}  // namespace

PieceResult VantrelLoggerAppender::__WritePlainPiece(VantrelLoggerAppender& self,
                                                     AppendLock& lock, void* piece) {
  const PlainPiece& plain = *static_cast<const PlainPiece*>(piece);
  return self.__WriteFileLocked(plain.data, plain.len, self.file_, lock) ? kPieceWritten
                                                                         : kPieceFailed;
}

bool VantrelLoggerAppender::__Log2FileLocked(const void* data, unsigned long len, bool move_file) {
  if (!data || len == 0 || config_.logdir.empty()) return false;
  PlainPiece piece{data, len};
  return __WritePiece(move_file, &VantrelLoggerAppender::__WritePlainPiece, &piece);
}

bool VantrelLoggerAppender::__WritePiece(bool move_file, PieceWriter writer, void* piece) {
  if (config_.logdir.empty()) return false;
  const VantrelAppenderMode mode = LoadAppenderMode(config_.mode);
  const bool async_mode = mode == kAppenderAsync;

  // The directories to try, in order: all the file work that may take long
  // (the free-space query, the move of the day's cache file) is done here,
  // before the piece is asked for its bytes.
  const std::string* dirs[2] = {&config_.logdir, &config_.cachedir};
  int tries = 1;
  if (!config_.cachedir.empty()) {
    tries = 2;
    timeval tv;
    AppenderWallClock(&tv);
    const char* prefix = config_.nameprefix.c_str();
    char cache_path[1024] = {0};
    __MakeLogFileName(tv, config_.cachedir, prefix, kLogExtension, cache_path,
                      sizeof(cache_path));
    const bool cache_logs = __CacheLogs();
    bool cache_file = cache_logs || FsExists(cache_path);
    if (!cache_logs && cache_file && move_file) {
      // The day's cache file goes into the log directory first, so that the
      // piece follows what the cache file held there.
      char log_path[1024] = {0};
      __MakeLogFileName(tv, config_.logdir, prefix, kLogExtension, log_path, sizeof(log_path));
      if (__MoveDayCacheFile(cache_path, log_path)) cache_file = false;
    }
    // While caching applies, and afterwards as long as the day's cache file
    // exists, the cache directory; the other one when that fails.
    if (cache_file) std::swap(dirs[0], dirs[1]);
  }

  for (int i = 0; i < tries; ++i) {
    PieceResult result = kPieceFailed;
    // A move of another process may take the file away while this waits for
    // its lock: the piece then goes to the file that the path names now.
    for (int attempt = 0; attempt < kLockAttempts && __OpenLogFile(*dirs[i]); ++attempt) {
      bool removed;
      {
        // Another process appending to the same file is waited for here,
        // before the piece is asked for its bytes (a block: before its
        // buffer mutex).
        AppendLock lock(fileno(file_));
        removed = lock.FileRemoved();
        if (!removed) {
          __WritePendingErrorNotice(file_, lock);
          result = writer(*this, lock, piece);
        }
      }
      if (!removed) break;
      __CloseLogFile();
    }
    if (async_mode) __CloseLogFile();
    if (result != kPieceFailed) return result == kPieceWritten;
    // In any mode: an open file stays the one every directory gets.
    __CloseLogFile();
  }
  return false;
}

bool VantrelLoggerAppender::__MoveDayCacheFile(const std::string& cache_path,
                                               const std::string& log_path) {
  if (!__AppendFile(cache_path, log_path)) return false;
  // In the synchronous mode the open file may be the cache file.
  if (LoadAppenderMode(config_.mode) == kAppenderSync) __CloseLogFile();
  return true;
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
  AppendLock lock(fileno(file));
  return __WriteFileLocked(data, len, file, lock);
}

bool VantrelLoggerAppender::__WriteFileLocked(const void* data, unsigned long len, FILE* file,
                                              AppendLock& lock) {
  if (!file) return false;
  if (ftell(file) < 0) return false;

  const int err = AppendOrCut(file, data, len, lock);
  if (err == 0) {
    // The streak ends once the file that failed takes a piece again.
    if (write_error_ != 0 && strcmp(write_error_path_, last_file_path_) == 0) write_error_ = 0;
    return true;
  }

  // Once per streak of failures for the same reason, not once per piece.
  if (write_error_ == err) return false;
  write_error_ = err;
  memcpy(write_error_path_, last_file_path_, sizeof(write_error_path_));
  write_error_noted_ = false;
  __WriteTips2Console("write file error:%d %s, path:%s", err, strerror(err), write_error_path_);
  __WritePendingErrorNotice(file, lock);
  return false;
}

void VantrelLoggerAppender::__WritePendingErrorNotice(FILE* file, AppendLock& lock) {
  if (write_error_ == 0 || write_error_noted_ || file == nullptr) return;
  char notice[256] = {0};
  snprintf(notice, sizeof(notice), "\nwrite file error:%d %s\n", write_error_,
           strerror(write_error_));
  AutoBuffer block(128);
  if (!__WrapPlainBlock(notice, strnlen(notice, sizeof(notice)), block)) return;
  // On a full disk it waits for the first piece that fits, and goes before it.
  write_error_noted_ = AppendOrCut(file, block.Ptr(), block.Length(), lock) == 0;
}

bool VantrelLoggerAppender::__AppendFile(const std::string& src_file,
                                         const std::string& dst_file) {
  return MoveFileInto(src_file, dst_file);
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
