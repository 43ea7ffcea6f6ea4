/*
 * Brings writers into a known waiting state. BufferHold takes the buffer mutex on a second thread,
 * and WaitingLineCount polls file-wide atomics that its seam callback sets, so a test can see that
 * lines have queued before it calls Release().
 */
#include "support/waiting_lines.h"

#include <unistd.h>

#include <atomic>

#include "comm/unix/thread/lock.h"
#include "support/appender_test_access.h"

namespace vantrel_test {
namespace {

std::atomic<int> g_queued{0};
std::atomic<bool> g_close_waits{false};

}  // namespace

BufferHold::BufferHold(VantrelLoggerAppender& appender) {
  std::promise<void> held;
  thread_ = std::thread([&] {
    ScopedLock<Mutex> lock(AppenderTestAccess::BufferMutex(appender));
    held.set_value();
    release_.get_future().wait();
  });
  // Waits until the thread owns the mutex, so that later writers find it taken.
  held.get_future().wait();
}

BufferHold::~BufferHold() { Release(); }

void BufferHold::Release() {
  // The destructor's call after an explicit Release() stops here; a second set_value would throw.
  if (!thread_.joinable()) return;
  release_.set_value();
  thread_.join();
}

WaitingLineCount::WaitingLineCount() {
  g_queued = 0;
  g_close_waits = false;
  SetAppenderCrashSeamForTest(&Count);
}

WaitingLineCount::~WaitingLineCount() { SetAppenderCrashSeamForTest(nullptr); }

bool WaitingLineCount::AtLeast(int count) const {
  // 20000 polls of 500 us make up the 10 s.
  for (int i = 0; i < 20000 && g_queued.load() < count; ++i) usleep(500);
  return g_queued.load() >= count;
}

bool WaitingLineCount::CloseWaits() const {
  for (int i = 0; i < 20000 && !g_close_waits.load(); ++i) usleep(500);
  return g_close_waits.load();
}

void WaitingLineCount::Count(AppenderCrashPoint point) {
  if (point == kCrashLineQueued) ++g_queued;
  if (point == kCrashCloseWaits) g_close_waits = true;
}

}  // namespace vantrel_test
