// Condition's timed wait: time-outs, notifies from threads that do not hold
// the mutex, notifies that come while nobody waits (forgotten), and misuse.
#include "comm/unix/thread/condition.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/assert_reports.h"

namespace {

using vantrel_test::Report;
using vantrel_test::ReportsWhile;

using Clock = std::chrono::steady_clock;
// Long enough that a test would be seen hanging if a notify were lost.
constexpr int64_t kLongWaitMs = 20000;

int64_t ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

TEST(ConditionTest, TimesOutAtTheDeadline) {
  for (int64_t timeout : {0, 1, 30, 1250}) {
    SCOPED_TRACE(timeout);
    Condition cond;
    std::vector<Report> reports = ReportsWhile([&] {
      ScopedLock<Mutex> lock(cond.mutex());
      Clock::time_point start = Clock::now();
      EXPECT_EQ(ETIMEDOUT, cond.wait(lock, timeout));
      EXPECT_GE(ElapsedMs(start), timeout);
      EXPECT_TRUE(lock.islocked());
      EXPECT_TRUE(cond.mutex().islocked());  // taken back before returning
    });
    EXPECT_TRUE(reports.empty());
  }
}

TEST(ConditionTest, NotifyFromAThreadWithoutTheMutexWakesTheWaiter) {
  Condition cond;
  std::atomic<bool> waiting{false};
  int result = -1;
  std::thread waiter([&] {
    ScopedLock<Mutex> lock(cond.mutex());
    waiting = true;
    result = cond.wait(lock, kLongWaitMs);
  });
  while (!waiting) std::this_thread::yield();
  // The waiter holds the mutex until it is inside its wait: once the mutex can
  // be taken, it waits, and a notify without the mutex reaches it.
  { ScopedLock<Mutex> inside(cond.mutex()); }
  cond.notifyAll();
  waiter.join();
  EXPECT_EQ(0, result);
}

// A notify is not remembered: a wait that starts afterwards sleeps its time-out.
TEST(ConditionTest, NotifyWhileNobodyWaitsIsForgotten) {
  Condition cond;
  cond.notifyAll();
  ScopedLock<Mutex> lock(cond.mutex());
  EXPECT_EQ(ETIMEDOUT, cond.wait(lock, 30));
}

TEST(ConditionTest, NotifyByTheMutexHolderNeitherBlocksNorReports) {
  Condition cond;
  std::vector<Report> reports = ReportsWhile([&] {
    ScopedLock<Mutex> lock(cond.mutex());
    cond.notifyAll();
    EXPECT_EQ(ETIMEDOUT, cond.wait(lock, 10));
  });
  EXPECT_TRUE(reports.empty());
}

// The pattern that loses nothing: the notifier changes the flag under the
// condition's mutex, and the waiter tests it under the same mutex.
TEST(ConditionTest, StateChangedUnderTheMutexIsNeverMissed) {
  Condition cond;
  const int kRounds = 300;
  int posted = 0;  // guarded by cond.mutex()
  std::atomic<int> seen{0};
  std::thread waiter([&] {
    while (seen < kRounds) {
      ScopedLock<Mutex> lock(cond.mutex());
      if (posted > seen) {
        ++seen;
        continue;
      }
      EXPECT_EQ(0, cond.wait(lock, kLongWaitMs)) << "a wake-up was lost at round " << seen;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    {
      ScopedLock<Mutex> lock(cond.mutex());
      ++posted;
    }
    cond.notifyAll();
    while (seen <= i) std::this_thread::yield();
  }
  waiter.join();
}

// A notifier must not wait for a thread that keeps the mutex for long. The
// holder lets go only after the notify returned or a bound passed, so a
// notify that insisted on the mutex fails the test instead of hanging it.
TEST(ConditionTest, NotifyDoesNotWaitForALongHolder) {
  Condition cond;
  std::promise<void> holding, done;
  std::thread holder([&] {
    ScopedLock<Mutex> lock(cond.mutex());
    holding.set_value();
    done.get_future().wait();
  });
  holding.get_future().wait();
  std::future<void> notified = std::async(std::launch::async, [&] { cond.notifyAll(); });
  const bool returned =
      notified.wait_for(std::chrono::milliseconds(kLongWaitMs)) == std::future_status::ready;
  done.set_value();
  notified.wait();
  holder.join();
  EXPECT_TRUE(returned) << "notifyAll waited for the thread holding the mutex";
}

TEST(ConditionTest, WaitWithoutTheMutexIsReportedAndDoesNotWait) {
  Condition cond;
  std::vector<Report> reports = ReportsWhile([&] {
    ScopedLock<Mutex> lock(cond.mutex());
    lock.unlock();
    EXPECT_EQ(EPERM, cond.wait(lock, kLongWaitMs));
  });
  EXPECT_EQ((std::vector<Report>{
                {"comm/unix/thread/condition", 66, "wait", "lock.internal().islocked()", ""}}),
            reports);
}

}  // namespace
