// MutexHandover lets the other users of a mutex in past a holder that keeps
// taking it for a long run of short steps: the combining writers take the
// appender's buffer mutex for each batch of lines, batch after batch and line
// after line, and a flush, a plain notice or the close must get it promptly
// (a mutex lets nobody in while its holder takes it back at once, and a
// flusher that was woken finds it taken again). Such a user locks through
// WaitingLock, which says that it waits; the holder locks through
// HolderLock, whose Step() before each step, the first of a run included,
// gives the mutex up until one waiting user has had it.
//
// Any thread may use it; one handover belongs to one mutex.
#ifndef VANTREL_LOG_SRC_APPENDER_MUTEX_HANDOVER_H_
#define VANTREL_LOG_SRC_APPENDER_MUTEX_HANDOVER_H_

#include <stdint.h>

#include <atomic>

#include "comm/unix/thread/lock.h"
#include "comm/unix/thread/mutex.h"

class MutexHandover {
 public:
  MutexHandover() = default;
  MutexHandover(const MutexHandover&) = delete;
  MutexHandover& operator=(const MutexHandover&) = delete;

  // The mutex for a user other than the long holder, for the guard's life.
  class WaitingLock {
   public:
    WaitingLock(MutexHandover& handover, Mutex& mutex);
    WaitingLock(const WaitingLock&) = delete;
    WaitingLock& operator=(const WaitingLock&) = delete;

   private:
    struct Announce {
      explicit Announce(MutexHandover& handover);
    };
    Announce announce_;  // before the lock: counted while it waits
    ScopedLock<Mutex> lock_;
  };

  // The mutex for the long holder, for the guard's life.
  class HolderLock {
   public:
    HolderLock(MutexHandover& handover, Mutex& mutex) : handover_(handover), lock_(mutex) {}
    HolderLock(const HolderLock&) = delete;
    HolderLock& operator=(const HolderLock&) = delete;

    // Before each step: a user that waits for the mutex has it first.
    void Step() {
      if (handover_.Wanted()) handover_.LetOneIn(lock_);
    }

   private:
    MutexHandover& handover_;
    ScopedLock<Mutex> lock_;
  };

  // Somebody waits for the mutex.
  bool Wanted() const { return waiting_.load(std::memory_order_relaxed) != 0; }

 private:
  // Unlocks, waits until one waiting user has had the mutex (or is using
  // it), and locks again.
  void LetOneIn(ScopedLock<Mutex>& held);

  std::atomic<uint32_t> waiting_{0};  // users between their want and their lock
  std::atomic<uint32_t> entered_{0};  // users that got the mutex, counted on
};

#endif  // VANTREL_LOG_SRC_APPENDER_MUTEX_HANDOVER_H_
