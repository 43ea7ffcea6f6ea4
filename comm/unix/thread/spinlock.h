// A busy-waiting lock for a few instructions (the flags and count of a
// thread's shared state). lock() spins until it holds the lock, backing off
// with 2, 4 and 8 spin-wait hints and then one sched_yield, round and round;
// it never sleeps and is never held across a wait. Any thread may use it.
#ifndef VANTREL_COMM_UNIX_THREAD_SPINLOCK_H_
#define VANTREL_COMM_UNIX_THREAD_SPINLOCK_H_

#include <sched.h>
#include <stdint.h>

#include "comm/unix/thread/spin_wait_hint.h"

class SpinLock {
 public:
  SpinLock() : state_(0) {}
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  // Always true: it returns only once the lock is held.
  bool lock() {
    if (TryAcquire()) return true;
    for (;;) {
      for (int hints = 2; hints <= 8; hints *= 2) {
        for (int i = 0; i < hints; ++i) SpinWaitHint();
        if (TryAcquire()) return true;
      }
      sched_yield();
      if (TryAcquire()) return true;
    }
  }

  void unlock() {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer sees no fences: it is shown a releasing store.
    __atomic_store_n(&state_, 0, __ATOMIC_SEQ_CST);
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&state_, 0, __ATOMIC_RELAXED);
#endif
  }

 private:
  bool TryAcquire() {
    int32_t expected = 0;
    return __atomic_compare_exchange_n(&state_, &expected, 1, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
  }

  int32_t state_;  // 0 free, 1 held
};

#endif  // VANTREL_COMM_UNIX_THREAD_SPINLOCK_H_
