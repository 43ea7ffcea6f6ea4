// The asynchronous writer thread: in passes it moves the open block into the
// day's file (the file work outside the buffer mutex), and sleeps on the
// condition until woken or 15 minutes pass. While the files refuse the block
// (a full disk), it tries again once a second rather than at every line's
// wake-up.
#include <chrono>

#include "comm/unix/thread/lock.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

constexpr int64_t kMaxWaitMs = 15 * 60 * 1000;
constexpr int64_t kRetryPauseMs = 1000;

}  // namespace

void VantrelLoggerAppender::__AsyncLogThread() {
  while (__FlushBlockToFile(true)) {
    ScopedLock<Mutex> lock(buffer_cond_.mutex());
    if (closed_) {
      lock.unlock();
      // Carries everything appended before the close.
      __FlushBlockToFile(true);
      return;
    }
    if (!block_kept_) {
      buffer_cond_.wait(lock, kMaxWaitMs);
      continue;
    }
    const auto retry_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryPauseMs);
    for (auto now = std::chrono::steady_clock::now(); !closed_ && now < retry_at;
         now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(retry_at - now);
      buffer_cond_.wait(lock, left.count() + 1);
    }
  }
}
