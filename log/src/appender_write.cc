// The appender's write paths: Write (closed test, console echo, per-thread
// recursion guard), the asynchronous append into the block buffer (writers
// format in parallel and one of them appends every queued line, see
// appender_line_queue.h), the synchronous plain-block write, plain notices,
// mode changes and flushes.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "comm/autobuffer.h"
#include "comm/ptrbuffer.h"
#include "comm/unix/thread/lock.h"
#include "log/src/appender_append_guard.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/appender_held_locks.h"
#include "log/src/appender_line_queue.h"
#include "log/src/appender_mode.h"
#include "log/src/appender_mutex_handover.h"
#include "log/src/errno_keeper.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/log_formater.h"
#include "log/src/thread_text.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

constexpr size_t kLineAreaSize = 16384;   // one formatted record
constexpr size_t kTipsAreaSize = 4096;    // one plain notice; longest pending notice
constexpr size_t kNoticeTextSize = 256;   // the recursion notice before formatting
constexpr size_t kWarningSize = 128;      // the line that stands for a record in a full block
constexpr size_t kWarnLength = BUFFER_BLOCK_LENTH * 4 / 5;  // from here lines become a warning
constexpr size_t kWakeLength = BUFFER_BLOCK_LENTH / 3;      // from here an append wakes the writer
constexpr unsigned kMaxDepth = 10;        // deepest nesting of Write still served
constexpr size_t kFullMargin = 1024;      // room kept free behind a full block
constexpr size_t kBlockUnit = 128;

// Shared by every appender: a thread writing to two appenders has one depth.
thread_local unsigned tls_recursion_depth = 0;
// The recursion notice waiting for this thread's next write; null once the
// thread's thread-locals are gone (the main thread at exit).
struct PendingTextTag {};
std::string* tls_pending_text() { return ThreadText<PendingTextTag>::Get(); }

// One level of Write nesting on this thread, for the guard's lifetime.
class DepthGuard {
 public:
  DepthGuard() { ++tls_recursion_depth; }
  ~DepthGuard() { --tls_recursion_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// One write between its closed test and its return, for Close to wait for.
class InFlightWrite {
 public:
  explicit InFlightWrite(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
  ~InFlightWrite() { count_.fetch_sub(1); }
  InFlightWrite(const InFlightWrite&) = delete;
  InFlightWrite& operator=(const InFlightWrite&) = delete;

 private:
  std::atomic<int>& count_;
};

// Makes the thread's pending recursion notice and echoes it to the console.
void BuildRecursionNotice(const VantrelLoggerInfo_t* info) {
  VantrelLoggerInfo_t header{};
  if (info != nullptr) {
    header = *info;
    header.level = kLevelFatal;
  }
  const VantrelLoggerInfo_t* header_ptr = info != nullptr ? &header : nullptr;

  char text[kNoticeTextSize] = {0};
  snprintf(text, sizeof(text), "ERROR!!! zet_vantrel_appender Recursive calls!!!, count:%u",
           tls_recursion_depth);

  char area[kLineAreaSize] = {0};
  PtrBuffer line(area, 0, sizeof(area));
  log_formater(header_ptr, text, line);
  const std::string notice(area, strnlen(area, kTipsAreaSize));
  if (std::string* pending = tls_pending_text()) *pending = notice;
  ConsoleLog(header_ptr, notice.c_str());
}

// Writes the thread's pending recursion notice, if any, as a plain block.
void WritePendingNotice(VantrelLoggerAppender& appender) {
  std::string* pending = tls_pending_text();
  if (pending == nullptr || pending->empty()) return;
  std::string notice;
  notice.swap(*pending);
  appender.WriteTips2File("%s", notice.c_str());
}

}  // namespace

void VantrelLoggerAppender::Write(const VantrelLoggerInfo_t* info, const char* log) {
  if (closed_ || !__InOwnerProcess()) return;
  // Counted before the second test, which Close's marking comes before: a
  // write that passes it is waited for, one that does not is dropped
  // without touching the block.
  InFlightWrite in_flight(writes_in_flight_);
  if (closed_) return;
  AppenderCrashSeamPoint(kCrashWriteAdmitted);
  ErrnoKeeper errno_keeper;
  DepthGuard depth;

  if (console_log_ || (info != nullptr && info->force_console == 1)) ConsoleLog(info, log);

  if (tls_recursion_depth > kMaxDepth) return;
  std::string* pending = tls_pending_text();
  const bool nothing_pending = pending == nullptr || pending->empty();
  // This thread is moving this appender's block into a file (the record comes
  // from inside the file output): the block must not change under the move.
  const bool moving_block = HeldAppenderLocks::HeldBy(this);
  if ((tls_recursion_depth >= 2 || moving_block) && nothing_pending) {
    BuildRecursionNotice(info);
    return;
  }
  if (moving_block) return;
  WritePendingNotice(*this);

  if (LoadAppenderMode(config_.mode) == kAppenderSync) {
    __WriteSync(info, log);
  } else {
    __WriteAsync(info, log);
  }
}

void VantrelLoggerAppender::__WriteAsync(const VantrelLoggerInfo_t* info, const char* log) {
  char area[kLineAreaSize];  // not cleared: only the bytes the formatter wrote are used
  PtrBuffer line(area, 0, sizeof(area));
  log_formater(info, log, line);
  // The line stays here until it is in the block: this call waits for that.
  QueuedLine queued(area, line.Length(), info != nullptr && info->level == kLevelFatal);
  line_queue_.Append(queued, &VantrelLoggerAppender::__AppendQueuedLines, this);
}

void VantrelLoggerAppender::__AppendQueuedLines(void* self, LineBatch& batch) {
  VantrelLoggerAppender& appender = *static_cast<VantrelLoggerAppender*>(self);
  MutexHandover::HolderLock lock(appender.buffer_handover_, appender.buffer_mutex_);
  while (const QueuedLine* line = batch.Next()) {
    // A flush, a notice or the close that waits for the mutex goes before
    // the next line, also the first of a batch: a writer on its own takes
    // the mutex again within a microsecond of giving it up.
    lock.Step();
    // Without a block buffer (closed) the line is lost.
    if (appender.buffer_ != nullptr && appender.__AppendLine(*line)) {
      appender.buffer_cond_.notifyAll();
    }
  }
}

bool VantrelLoggerAppender::__AppendLine(const QueuedLine& line) {
  // A previous run's block that no file took yet fills the buffer: its
  // stream cannot be continued, so the line is lost (as in a full block).
  if (left_over_block_) return false;
  const char* data = line.data();
  size_t length = line.length();
  char warning[kWarningSize];
  const size_t block_length = buffer_->Data().Length();
  if (block_length >= kWarnLength) {
    int n = snprintf(warning, sizeof(warning),
                     "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: %d\n",
                     static_cast<int>(block_length));
    data = warning;
    length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof(warning) - 1);
  }

  // Near the end of the region a compressor could not flush the whole line
  // and would keep part of it for the next one: the block's stream would
  // stop mid-line. The line is dropped instead (a full block, which only a
  // disk that refuses the block for long brings).
  const PtrBuffer& region = buffer_->Data();
  if (block_length + length + length / 8 + kFullMargin > region.MaxLength()) return false;

  bool appended;
  {
    PtrBuffer& block = buffer_->Data();
    AppendGuard guard(static_cast<char*>(block.Ptr()), block.MaxLength(), block.Length(), length);
    appended = buffer_->Write(data, static_cast<uint32_t>(length));
  }
  if (appended) block_has_lines_.store(true, std::memory_order_release);
  return appended && (buffer_->Data().Length() >= kWakeLength || line.fatal());
}

void VantrelLoggerAppender::__WriteSync(const VantrelLoggerInfo_t* info, const char* log) {
  char area[kLineAreaSize];  // not cleared: only the bytes the formatter wrote are used
  PtrBuffer line(area, 0, sizeof(area));
  log_formater(info, log, line);

  AutoBuffer block(kBlockUnit);
  if (__WrapPlainBlock(area, line.Length(), block)) __Log2File(block.Ptr(0), block.Length(), false);
}

void VantrelLoggerAppender::WriteTips2File(const char* format, ...) {
  if (format == nullptr || !__InOwnerProcess()) return;
  char area[kTipsAreaSize] = {0};
  va_list args;
  va_start(args, format);
  vsnprintf(area, sizeof(area), format, args);
  va_end(args);

  AutoBuffer block(kBlockUnit);
  if (__WrapPlainBlock(area, strnlen(area, sizeof(area)), block)) {
    __Log2File(block.Ptr(0), block.Length(), false);
  }
}

void VantrelLoggerAppender::SetMode(VantrelAppenderMode mode) {
  if (!__InOwnerProcess()) return;
  StoreAppenderMode(config_.mode, mode);
  buffer_cond_.notifyAll();
  if (mode != kAppenderAsync) return;
  // Under the mutex under which Close marks the appender closed: a writer
  // started here is one that Close joins, and none starts after Close.
  ScopedLock<Mutex> lock(buffer_cond_.mutex());
  if (!closed_ && !async_thread_.isrunning()) async_thread_.start();
}

void VantrelLoggerAppender::Flush() {
  if (__InOwnerProcess()) buffer_cond_.notifyAll();
}

void VantrelLoggerAppender::FlushSync() {
  if (!__InOwnerProcess() || LoadAppenderMode(config_.mode) == kAppenderSync) return;
  __FlushBlockToFile(false);
}

bool VantrelLoggerAppender::__FlushBlockToFile(bool move_file) {
  // A flush from inside this thread's own move of the block: that one clears it.
  if (HeldAppenderLocks::HeldBy(this)) return true;
  {
    // The file work (choosing, moving, opening and locking the day's file)
    // happens under file_mutex_ alone: writers wait only for the block's
    // one write, which takes buffer_mutex_ (__WriteBlockPiece).
    ScopedLock<Mutex> file_lock(file_mutex_);
    HeldAppenderLocks held(this, false);
    bool open = false;
    if (!__BlockWaiting(&open)) {
      block_kept_ = false;
      return open;
    }
    block_kept_ = !__WritePiece(move_file, &VantrelLoggerAppender::__WriteBlockPiece, nullptr);
  }
  // A record that came in during the move left a notice for this thread.
  WritePendingNotice(*this);
  return true;
}
