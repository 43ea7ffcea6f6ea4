// The life of an appender: NewInstance, Open (refused for an empty log
// directory; else directories, delayed housekeeping, the owned and mapped
// cache file or a heap block, takeover of a previous run's block, writer
// start, opening lines), Close and the two releases.
#include <inttypes.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "build_info.h"
#include "comm/mmap_util.h"
#include "comm/tick_count.h"
#include "comm/unix/thread/lock.h"
#include "log/src/appender_block_evidence.h"
#include "log/src/appender_close_mutex.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/appender_dir_mutex.h"
#include "log/src/appender_file_move.h"
#include "log/src/appender_fs.h"
#include "log/src/appender_held_locks.h"
#include "log/src/appender_housekeeping_delay.h"
#include "log/src/appender_mode.h"
#include "log/src/appender_mutex_handover.h"
#include "log/src/fork_generation.h"
#include "log/src/log_formater.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/zet_vantrel_appender.h"

// Built at load, in this order, and destroyed at exit.
Mutex sg_dir_mutex(false);
Mutex sg_close_mutex(false);

namespace {

constexpr int64_t kReleaseDelayMs = 5000;
constexpr size_t kCachePathSize = 512;
constexpr size_t kMarkSize = 512;
constexpr size_t kBannerSize = 728;  // opening and closing lines
constexpr size_t kLineSize = 256;    // the other own lines
constexpr size_t kNoticeSize = 1024;  // the cache-file notice, with its path
// The block's part of the memory; behind it, the evidence of its appends.
constexpr size_t kBlockRegion = BUFFER_BLOCK_LENTH - kBlockEvidenceSize;

// One of the appender's own lines, written like a record without a header.
void WriteOwnLine(VantrelLoggerAppender& appender, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void WriteOwnLine(VantrelLoggerAppender& appender, const char* format, ...) {
  char line[kLineSize] = {0};
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  appender.Write(nullptr, line);
}

void WriteSpaceLine(VantrelLoggerAppender& appender, const char* what, const std::string& dir) {
  AppenderSpace space = AppenderSpaceOf(dir);
  WriteOwnLine(appender, "%s space info, capacity:%ju free:%ju available:%ju", what,
               space.capacity, space.free, space.available);
}

}  // namespace

VantrelLoggerAppender* VantrelLoggerAppender::NewInstance(const VantrelLogConfig& config) {
  return new VantrelLoggerAppender(config);
}

void VantrelLoggerAppender::Open(const VantrelLogConfig& config) {
  config_ = config;
  fork_generation_ = ForkGeneration();
  if (config_.logdir.empty()) {
    // Its files would land at the file system's root: it stays closed instead.
    __WriteTips2Console("appender %s not opened: the log directory is empty, nothing is written",
                        config_.nameprefix.c_str());
    return;
  }

  {
    ScopedLock<Mutex> dir_lock(sg_dir_mutex);
    if (!config_.cachedir.empty()) {
      AppenderCreateDirectories(config_.cachedir);
      RecoverFileMoves(config_.cachedir, config_.nameprefix);  // before anything writes there
      __StartDelTimeoutTask(config_.cachedir, AppenderDelTimeoutDelayMs());
      __StartMoveOldFilesTask(config_.cachedir, config_.logdir, config_.nameprefix,
                              AppenderMoveOldFilesDelayMs());
    }
    __StartDelTimeoutTask(config_.logdir, AppenderDelTimeoutDelayMs());
    AppenderCreateDirectories(config_.logdir);
  }

  TickCount start_tick(false);
  start_tick.SetToNow();

  char cache_path[kCachePathSize] = {0};
  snprintf(cache_path, sizeof(cache_path), "%s/%s.mmap3",
           (config_.cachedir.empty() ? config_.logdir : config_.cachedir).c_str(),
           config_.nameprefix.c_str());

  bool mapped = false;
  char notice[kNoticeSize] = {0};
  char* memory = __PrepareMemory(cache_path, &mapped, notice, sizeof(notice));
  if (memory == nullptr) return;

  if (config_.compressmode == kZstd) {
    buffer_ = new LogZstdBuffer(memory, kBlockRegion, true, config_.pubkey.c_str(),
                                config_.compresslevel);
  } else {
    buffer_ = new LogZlibBuffer(memory, kBlockRegion, true, config_.pubkey.c_str());
  }

  {
    // Before the writer runs or any thread can reach the appender, so the
    // buffer needs no buffer_mutex_ yet; the evidence check may wait for the
    // day file's append lock, which comes before buffer_mutex_.
    ScopedLock<Mutex> file_lock(file_mutex_);
    __TakeOverPreviousBlock();
  }
  // A block of the previous run that no file holds yet goes to today's file.
  // When none takes it, it stays for the writer's next try, the close or the
  // next open.
  __FlushBlockToFile(false);

  {
    ScopedLock<Mutex> file_lock(file_mutex_);
    closed_ = false;
    buffer_cond_.notifyAll();
    if (config_.mode == kAppenderAsync && !async_thread_.isrunning()) async_thread_.start();
  }

  if (notice[0] != '\0') {
    WriteTips2File("%s\n", notice);
    __WriteTips2Console("%s", notice);
  }

  if (const char* problem = buffer_->Crypt().KeyProblem()) {
    // Logging goes on unencrypted, since losing the logs is worse; say so once.
    char notice[kLineSize] = {0};
    snprintf(notice, sizeof(notice),
             "public key could not be used (%s), log blocks are written unencrypted", problem);
    __WriteTips2Console("%s", notice);
    WriteTips2File("%s\n", notice);
  }

  TickCount end_tick(false);
  end_tick.SetToNow();
  uint64_t mmap_time = end_tick.value_ - start_tick.value_;

  char mark[kMarkSize] = {0};
  __GetMarkInfo(mark, sizeof(mark));
  char banner[kBannerSize] = {0};
  snprintf(banner, sizeof(banner), "^^^^^^^^^^" __DATE__ "^^^" __TIME__ "^^^^^^^^^^%s", mark);
  Write(nullptr, banner);
  WriteOwnLine(*this, "get mmap time: %lu", static_cast<unsigned long>(mmap_time));
  WriteOwnLine(*this, "VANTREL_URL: %s", VANTREL_URL);
  WriteOwnLine(*this, "VANTREL_PATH: %s", VANTREL_PATH);
  WriteOwnLine(*this, "VANTREL_REVISION: %s", VANTREL_REVISION);
  WriteOwnLine(*this, "VANTREL_BUILD_TIME: %s", VANTREL_BUILD_TIME);
  WriteOwnLine(*this, "VANTREL_BUILD_JOB: %s", VANTREL_BUILD_JOB);
  WriteOwnLine(*this, "log appender mode:%d, use mmap:%d", static_cast<int>(config_.mode),
               mapped ? 1 : 0);
  if (!config_.cachedir.empty()) WriteSpaceLine(*this, "cache dir", config_.cachedir);
  WriteSpaceLine(*this, "log dir", config_.logdir);
}

char* VantrelLoggerAppender::__PrepareMemory(const char* cache_path, bool* mapped, char* notice,
                                             size_t notice_len) {
  *mapped = false;
  const CacheFileState state = cache_owner_.Acquire(cache_path, BUFFER_BLOCK_LENTH);
  if (state == kCacheFileOwned) {
    if (OpenMappedFile(cache_path, BUFFER_BLOCK_LENTH, cache_map_) &&
        cache_map_.size() >= BUFFER_BLOCK_LENTH) {
      if (cache_map_.data() == nullptr) {
        // Mapped without writable memory: the appender stays closed.
        CloseMappedFile(cache_map_);
        cache_owner_.Release();
        return nullptr;
      }
      *mapped = true;
      return cache_map_.data();
    }
    CloseMappedFile(cache_map_);
    cache_owner_.Release();
    snprintf(notice, notice_len, "cache file %s cannot be mapped, records are not crash-safe",
             cache_path);
  } else if (state == kCacheFileInUse) {
    // Another appender owns it: this one neither reads, clears nor writes it.
    snprintf(notice, notice_len,
             "cache file %s is in use by another appender, records are not crash-safe",
             cache_path);
  } else {
    snprintf(notice, notice_len, "cache file %s cannot be used (%s), records are not crash-safe",
             cache_path, strerror(cache_owner_.error()));
  }
  return static_cast<char*>(calloc(1, BUFFER_BLOCK_LENTH));
}

bool VantrelLoggerAppender::__InOwnerProcess() const {
  return fork_generation_ == ForkGeneration();
}

void VantrelLoggerAppender::Close() {
  if (closed_) return;
  // A forked child's copy: the writer, the mapping and the lock are the parent's.
  if (!__InOwnerProcess()) return;

  char mark[kMarkSize] = {0};
  __GetMarkInfo(mark, sizeof(mark));
  char banner[kBannerSize] = {0};
  snprintf(banner, sizeof(banner), "$$$$$$$$$$" __DATE__ "$$$" __TIME__ "$$$$$$$$$$%s\n", mark);

  {
    // Under the condition's mutex, so the writer cannot miss the close.
    ScopedLock<Mutex> cond_lock(buffer_cond_.mutex());
    closed_ = true;
  }
  // From here Write drops records; those that passed its test before are
  // waited for, so that each write that returned has its line in the block.
  AppenderCrashSeamPoint(kCrashCloseWaits);
  while (writes_in_flight_.load() != 0) sched_yield();

  // The closing line, the last one.
  if (console_log_) ConsoleLog(nullptr, banner);
  if (LoadAppenderMode(config_.mode) == kAppenderSync) {
    __WriteSync(nullptr, banner);
  } else {
    __WriteAsync(nullptr, banner);
  }

  buffer_cond_.notifyAll();
  if (async_thread_.isrunning()) async_thread_.join();

  // Whatever is still in the block (no writer ran, the closing line came
  // after the writer's last flush) goes to the file before the memory is
  // cleared.
  __FlushBlockToFile(false);

  {
    MutexHandover::WaitingLock buffer_lock(buffer_handover_, buffer_mutex_);
    char* memory = buffer_ != nullptr ? static_cast<char*>(buffer_->Data().Ptr()) : nullptr;
    // A block that no file took stays in the cache file for the next open.
    const bool kept = buffer_ != nullptr &&
                      (left_over_block_ || LogCrypt::GetLogLength(memory, buffer_->Data().Length()) != 0);
    delete buffer_;
    buffer_ = nullptr;
    block_has_lines_ = false;
    if (cache_map_.is_open()) {
      if (cache_map_.data() != nullptr && !kept) memset(cache_map_.data(), 0, BUFFER_BLOCK_LENTH);
      CloseMappedFile(cache_map_);
    } else {
      free(memory);
    }
  }
  cache_owner_.Release();

  {
    ScopedLock<Mutex> file_lock(file_mutex_);
    if (file_ != nullptr) {
      file_open_time_ = 0;
      fclose(file_);
      file_ = nullptr;
    }
  }
}

void VantrelLoggerAppender::Release(VantrelLoggerAppender*& appender) {
  if (appender == nullptr) return;
  // A forked child's copy is never freed: its condition and mutexes may be
  // in states that only the parent's threads end.
  if (!appender->__InOwnerProcess()) {
    appender = nullptr;
    return;
  }
  appender->Close();
  // A pending housekeeping task may still hold it; the last holder frees it.
  __ReleaseHold(appender);
  appender = nullptr;
}

void VantrelLoggerAppender::DelayRelease(VantrelLoggerAppender* appender) {
  if (appender == nullptr || !appender->__InOwnerProcess()) return;
  if (!appender->closed_) appender->Close();
  Thread release([appender]() {
    VantrelLoggerAppender* target = appender;
    Release(target);
  });
  release.start_after(kReleaseDelayMs);
}
