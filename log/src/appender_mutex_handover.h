// MutexHandover lets the other users of a mutex in past a holder that keeps
// it across a long run of short steps: the combining writer holds the
// appender's buffer mutex while it appends line after line, and a flush, a
// plain notice or the close must not wait for the run to end (a mutex lets
// nobody in while its holder takes it back at once). Such a user locks
// through WaitingLock, which says that it waits; the holder asks Wanted()
// between two steps and, when somebody waits, LetOneIn gives the mutex up
// until one waiting user has had it.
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

  // For the holder between two steps: somebody waits for the mutex.
  bool Wanted() const { return waiting_.load(std::memory_order_relaxed) != 0; }
  // For the holder: unlocks, waits until one waiting user has had the
  // mutex (or is using it), and locks again.
  void LetOneIn(ScopedLock<Mutex>& held);

 private:
  std::atomic<uint32_t> waiting_{0};  // users between their want and their lock
  std::atomic<uint32_t> entered_{0};  // users that got the mutex, counted on
};

#endif  // VANTREL_LOG_SRC_APPENDER_MUTEX_HANDOVER_H_
