// ScopedLock tracks whether it holds its lock, over Mutex and SpinLock, and
// SpinLock excludes a second holder until the first lets go.
#include "comm/unix/thread/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/assert_reports.h"

namespace {

using vantrel_test::Report;
using vantrel_test::ReportsWhile;

const char kUnit[] = "comm/unix/thread/lock";

template <typename T>
class ScopedLockTest : public ::testing::Test {};
using LockTypes = ::testing::Types<Mutex, SpinLock>;
TYPED_TEST_SUITE(ScopedLockTest, LockTypes);

// Whether another thread could take the lock right now (and gives it back).
bool FreeForOthers(Mutex& m) {
  bool free = false;
  std::thread([&] { free = !m.islocked(); }).join();
  return free;
}
bool FreeForOthers(SpinLock& s) {
  // A free spin lock is taken at once; a held one would spin, so test with
  // a fresh compare-and-swap from a second thread instead of lock().
  bool free = false;
  std::thread([&] {
    int32_t* word = reinterpret_cast<int32_t*>(&s);
    int32_t expected = 0;
    free =
        __atomic_compare_exchange_n(word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    if (free) s.unlock();
  }).join();
  return free;
}

TYPED_TEST(ScopedLockTest, HoldsFromConstructionToDestruction) {
  TypeParam lock;
  std::vector<Report> reports = ReportsWhile([&] {
    {
      ScopedLock<TypeParam> guard(lock);
      EXPECT_TRUE(guard.islocked());
      EXPECT_EQ(&lock, &guard.internal());
      EXPECT_FALSE(FreeForOthers(lock));
    }
    EXPECT_TRUE(FreeForOthers(lock));
  });
  EXPECT_TRUE(reports.empty());
}

TYPED_TEST(ScopedLockTest, SecondUnlockIsReportedAndTheDestructorDoesNothing) {
  TypeParam lock;
  std::vector<Report> reports = ReportsWhile([&] {
    ScopedLock<TypeParam> guard(lock);
    guard.unlock();
    EXPECT_FALSE(guard.islocked());
    EXPECT_TRUE(FreeForOthers(lock));
    guard.unlock();
  });
  EXPECT_EQ((std::vector<Report>{{kUnit, 59, "unlock", "islocked_", ""}}), reports);
}

TYPED_TEST(ScopedLockTest, RelockThroughTheGuardIsRefusedAndKeepsTheLock) {
  TypeParam lock;
  std::vector<Report> reports;
  {
    ScopedLock<TypeParam> guard(lock);
    reports = ReportsWhile([&] { guard.lock(); });  // a SpinLock would spin here for ever
    EXPECT_TRUE(guard.islocked());
    EXPECT_FALSE(FreeForOthers(lock));
  }
  EXPECT_TRUE(FreeForOthers(lock));
  EXPECT_EQ((std::vector<Report>{{kUnit, 55, "lock", "islocked_", ""}}), reports);
}

TEST(ScopedLockMutexTest, GuardThatCannotLockStaysUnlockedAndLeavesTheMutexAlone) {
  Mutex m;
  ASSERT_TRUE(m.lock());
  std::vector<Report> reports = ReportsWhile([&] {
    ScopedLock<Mutex> guard(m);  // the owner relocks: refused
    EXPECT_FALSE(guard.islocked());
  });
  EXPECT_EQ((std::vector<Report>{{"comm/unix/thread/mutex", 76, "lock", "0 == EDEADLK", ""},
                                 {kUnit, 55, "lock", "islocked_", ""}}),
            reports);
  // The guard's destructor did not release the owner's lock.
  EXPECT_TRUE(m.islocked());
  EXPECT_TRUE(m.unlock());
}

TEST(SpinLockTest, SecondThreadWaitsUntilTheHolderUnlocks) {
  SpinLock lock;
  ASSERT_TRUE(lock.lock());
  std::atomic<bool> started{false}, acquired{false};
  std::thread contender([&] {
    started = true;
    EXPECT_TRUE(lock.lock());
    acquired = true;
    lock.unlock();
  });
  while (!started) std::this_thread::yield();
  // However long the holder keeps it, the contender must not get in.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired);
  lock.unlock();
  contender.join();
  EXPECT_TRUE(acquired);
}

TEST(SpinLockTest, ExcludesConcurrentHolders) {
  SpinLock lock;
  long counter = 0;  // plain: only the lock protects it
  const int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ScopedLock<SpinLock> guard(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(static_cast<long>(kThreads) * kRounds, counter);
}

}  // namespace
