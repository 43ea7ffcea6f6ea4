// ScopedLock takes a lock (Mutex or SpinLock) when it is made and gives it
// back when it goes, unless unlock() gave it back first. A lock that could
// not be taken is reported and leaves the guard unlocked; its destructor then
// touches nothing, so an operation may release the lock through the guard and
// free the memory the lock lives in before the guard goes out of scope.
#ifndef VANTREL_COMM_UNIX_THREAD_LOCK_H_
#define VANTREL_COMM_UNIX_THREAD_LOCK_H_

#include "comm/assert_report.h"
#include "comm/unix/thread/mutex.h"
#include "comm/unix/thread/spinlock.h"

template <typename LockType>
class ScopedLock {
 public:
  explicit ScopedLock(LockType& lock) : mutex_(lock), islocked_(false) { this->lock(); }
  ~ScopedLock() {
    if (islocked_) unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  void lock() {
    // A second lock through the same guard would deadlock a SpinLock and make
    // the guard forget a Mutex it still holds: refuse it and keep the lock.
    if (islocked_) {
      AssertFailed("comm/unix/thread/lock", 55, "lock", "islocked_");
      return;
    }
    islocked_ = mutex_.lock();
    if (!islocked_) AssertFailed("comm/unix/thread/lock", 55, "lock", "islocked_");
  }

  void unlock() {
    if (!islocked_) {
      AssertFailed("comm/unix/thread/lock", 59, "unlock", "islocked_");
      return;
    }
    mutex_.unlock();
    islocked_ = false;
  }

  bool islocked() const { return islocked_; }
  LockType& internal() { return mutex_; }

 private:
  LockType& mutex_;
  bool islocked_;
};

#endif  // VANTREL_COMM_UNIX_THREAD_LOCK_H_
