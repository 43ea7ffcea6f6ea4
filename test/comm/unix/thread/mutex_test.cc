// Mutex refuses the common misuses with its fixed reports instead of hanging,
// and refuses every use of an object that has been destroyed.
#include "comm/unix/thread/mutex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/assert_reports.h"

namespace {

using vantrel_test::Report;
using vantrel_test::ReportsWhile;

const char kUnit[] = "comm/unix/thread/mutex";
// Expected expression text for lock() and unlock() on a dead object. The islocked() check has a
// shorter expression without the null test, so it is spelled out in its own case.
const char kMagic[] = "reinterpret_cast<uintptr_t>(this) == magic_ && 0 != magic_";

// Runs body on another thread while that thread holds m.
void WhileOtherThreadHolds(Mutex& m, const std::function<void()>& body) {
  // gate and cv protect held and done, not m. The holder sleeps in cv.wait with gate released but
  // m still locked, which is the state body needs.
  std::mutex gate;
  std::condition_variable cv;
  bool held = false, done = false;
  std::thread holder([&] {
    EXPECT_TRUE(m.lock());
    std::unique_lock<std::mutex> g(gate);
    held = true;
    cv.notify_all();
    cv.wait(g, [&] { return done; });
    g.unlock();
    EXPECT_TRUE(m.unlock());
  });
  {
    std::unique_lock<std::mutex> g(gate);
    // The predicate covers a holder that set held and notified before this wait began; a bare wait
    // would then sleep for ever.
    cv.wait(g, [&] { return held; });
  }
  // Runs on the calling thread with gate free. body must not wait for m, because the holder lets
  // go only after done is set below.
  body();
  {
    std::lock_guard<std::mutex> g(gate);
    done = true;
  }
  cv.notify_all();
  // After the join m has been unlocked, so callers may check right away that it is free.
  holder.join();
}

TEST(MutexTest, LockUnlockWithoutReports) {
  Mutex m;
  std::vector<Report> reports = ReportsWhile([&] {
    EXPECT_FALSE(m.islocked());
    EXPECT_TRUE(m.lock());
    EXPECT_TRUE(m.islocked());
    EXPECT_TRUE(m.unlock());
    EXPECT_FALSE(m.islocked());
  });
  EXPECT_TRUE(reports.empty());
}

TEST(MutexTest, RelockByOwnerIsRefusedAndTheMutexStaysHeldOnce) {
  Mutex m;
  ASSERT_TRUE(m.lock());
  std::vector<Report> reports = ReportsWhile([&] { EXPECT_FALSE(m.lock()); });
  EXPECT_EQ((std::vector<Report>{{kUnit, 76, "lock", "0 == EDEADLK", ""}}), reports);
  // Held once: one unlock releases it, the second is refused.
  EXPECT_TRUE(m.unlock());
  // The owner gave the mutex up one line earlier, so even the same thread now gets EPERM.
  reports = ReportsWhile([&] { EXPECT_FALSE(m.unlock()); });
  EXPECT_EQ((std::vector<Report>{{kUnit, 90, "unlock", "0 == EPERM", ""}}), reports);
}

TEST(MutexTest, UnlockByAnotherThreadIsRefusedAndTheHolderKeepsIt) {
  Mutex m;
  WhileOtherThreadHolds(m, [&] {
    std::vector<Report> reports = ReportsWhile([&] { EXPECT_FALSE(m.unlock()); });
    EXPECT_EQ((std::vector<Report>{{kUnit, 90, "unlock", "0 == EPERM", ""}}), reports);
    // Asked from a thread that is not the holder: islocked() tells whether anyone holds the mutex,
    // not whether the caller does.
    EXPECT_TRUE(m.islocked());
  });
  EXPECT_FALSE(m.islocked());
}

// A Mutex whose memory outlives its destructor.
class DeadMutex {
 public:
  // Placement new separates the object's life from its storage. This class has no destructor of
  // its own, so the Mutex is destroyed only through Kill(), which must run at most once.
  DeadMutex() { new (&storage_) Mutex(); }
  Mutex& get() { return *reinterpret_cast<Mutex*>(&storage_); }
  std::string Address() {
    char buf[64];
    // The address is printed with %p because the expected report text contains it in that form.
    snprintf(buf, sizeof(buf), "%p", static_cast<void*>(&get()));
    return buf;
  }
  void Kill() { get().~Mutex(); }

 private:
  std::aligned_storage<sizeof(Mutex), alignof(Mutex)>::type storage_;
};

TEST(MutexTest, DestroyedMutexIsNeverTouched) {
  struct Case {
    const char* name;
    std::function<bool(Mutex&)> op;
    int line;
    const char* func;
    const char* expression;
    // True where the report also carries the two compared values; islocked() reports with an empty
    // detail.
    bool with_detail;
  } cases[] = {
      {"lock", [](Mutex& m) { return m.lock(); }, 68, "lock", kMagic, true},
      {"unlock", [](Mutex& m) { return m.unlock(); }, 83, "unlock", kMagic, true},
      {"islocked", [](Mutex& m) { return m.islocked(); }, 176, "islocked",
       "reinterpret_cast<uintptr_t>(this) == magic_", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per case, so that each operation is the first one to meet the dead mutex.
    DeadMutex dead;
    dead.Kill();
    std::string detail =
        c.with_detail ? "this:" + dead.Address() + " != mageic:" + std::string("(nil)") : "";
    std::vector<Report> reports = ReportsWhile([&] { EXPECT_FALSE(c.op(dead.get())); });
    EXPECT_EQ((std::vector<Report>{{kUnit, c.line, c.func, c.expression, detail}}), reports);
  }
}

TEST(MutexTest, DestroyingAHeldMutexIsReported) {
  DeadMutex m;
  ASSERT_TRUE(m.get().lock());
  std::vector<Report> reports = ReportsWhile([&] { m.Kill(); });
  // The destructor reports EBUSY but still marks the object dead: the unlock below is stopped by
  // the magic check at 83, not by the EPERM check at 90.
  EXPECT_EQ((std::vector<Report>{{kUnit, 56, "~Mutex", "0 == EBUSY", ""}}), reports);
  // The holder's late unlock reaches a dead object and is refused.
  reports = ReportsWhile([&] { EXPECT_FALSE(m.get().unlock()); });
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(83, reports[0].line);
}

}  // namespace
