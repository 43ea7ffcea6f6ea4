// A condition variable with a mutex of its own and one timed wait.
// A waiter locks mutex() through a ScopedLock, tests its state and calls
// wait() with that guard; the deadline is absolute on the wall clock, so
// setting the clock forward ends a wait early and setting it back lengthens
// it. There is no untimed wait: every wait ends at its time-out.
//
// notifyAll wakes the current waiters and also leaves a notify for the next
// wait, which then returns at once: a wake-up that comes while the waiter is
// busy elsewhere is not lost. It may be called with or without mutex() held;
// without, it takes mutex() for a moment, so a holder of mutex() must not
// wait for a lock that a notifier may hold.
#ifndef VANTREL_COMM_UNIX_THREAD_CONDITION_H_
#define VANTREL_COMM_UNIX_THREAD_CONDITION_H_

#include <pthread.h>
#include <stdint.h>

#include "comm/unix/thread/lock.h"
#include "comm/unix/thread/mutex.h"

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // One wait of at most timeout_ms with lock (a guard over mutex()) held.
  // Returns 0 when notified (or a pending notify was taken, or the platform
  // woke it), ETIMEDOUT at the deadline, or the platform's error (EPERM
  // without waiting when the mutex is not held).
  int wait(ScopedLock<Mutex>& lock, int64_t timeout_ms);
  void notifyAll();

  Mutex& mutex() { return mutex_; }
  // Drops a notify that no wait has taken yet.
  void cancelPendingNotify() { __atomic_store_n(&pending_notify_, 0, __ATOMIC_SEQ_CST); }

 private:
  pthread_cond_t cond_;
  Mutex mutex_;
  int32_t pending_notify_;  // a notify waiting for the next wait
};

#endif  // VANTREL_COMM_UNIX_THREAD_CONDITION_H_
