// The asynchronous writer thread: in passes it takes the open block out of
// the buffer (under the buffer mutex), appends it to the day's file (outside
// that mutex), and sleeps on the condition until woken or 15 minutes pass.
#include "comm/unix/thread/lock.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

constexpr int64_t kMaxWaitMs = 15 * 60 * 1000;

}  // namespace

void VantrelLoggerAppender::__AsyncLogThread() {
  while (__FlushBlockToFile(true)) {
    ScopedLock<Mutex> lock(buffer_cond_.mutex());
    if (closed_) {
      lock.unlock();
      // Carries the closing line and everything appended before the close.
      __FlushBlockToFile(true);
      return;
    }
    buffer_cond_.wait(lock, kMaxWaitMs);
  }
}
