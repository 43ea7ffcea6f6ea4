// Test helpers for writers whose lines wait for another writer: a hold of an
// appender's buffer mutex on a thread of its own (as a file append holds
// it), behind which the combining writer waits and the other writers queue,
// and a count of the lines that queued, taken at the appender's seam.
#ifndef VANTREL_TEST_SUPPORT_WAITING_LINES_H_
#define VANTREL_TEST_SUPPORT_WAITING_LINES_H_

#include <future>
#include <thread>

#include "log/src/appender_crash_seam.h"
#include "log/src/zet_vantrel_appender.h"

namespace vantrel_test {

// Holds the buffer mutex from construction until Release() (or destruction).
class BufferHold {
 public:
  explicit BufferHold(VantrelLoggerAppender& appender);
  ~BufferHold();
  BufferHold(const BufferHold&) = delete;
  BufferHold& operator=(const BufferHold&) = delete;
  void Release();

 private:
  std::promise<void> release_;
  std::thread thread_;
};

// From construction on, counts the lines that queue behind another writer
// (the seam point kCrashLineQueued) and notes a close that waits for the
// writes in flight (kCrashCloseWaits); removes the seam when it goes. For a
// test that sets no other seam meanwhile.
class WaitingLineCount {
 public:
  WaitingLineCount();
  ~WaitingLineCount();
  WaitingLineCount(const WaitingLineCount&) = delete;
  WaitingLineCount& operator=(const WaitingLineCount&) = delete;

  // Waits (at most 10 s) until count lines have queued; false when fewer did.
  bool AtLeast(int count) const;
  // Waits (at most 10 s) until a Close waits for the writes in flight.
  bool CloseWaits() const;
  // For a seam of the test's own that stands in for this one's.
  static void Count(AppenderCrashPoint point);
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_WAITING_LINES_H_
