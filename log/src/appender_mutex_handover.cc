#include "log/src/appender_mutex_handover.h"

#include <sched.h>

#include "comm/unix/thread/spin_wait_hint.h"

namespace {

constexpr int kSpinsBeforeYield = 64;

}  // namespace

MutexHandover::WaitingLock::Announce::Announce(MutexHandover& handover) {
  handover.waiting_.fetch_add(1, std::memory_order_relaxed);
}

MutexHandover::WaitingLock::WaitingLock(MutexHandover& handover, Mutex& mutex)
    : announce_(handover), lock_(mutex) {
  handover.entered_.fetch_add(1, std::memory_order_release);
  handover.waiting_.fetch_sub(1, std::memory_order_relaxed);
}

void MutexHandover::LetOneIn(ScopedLock<Mutex>& held) {
  const uint32_t entered = entered_.load(std::memory_order_acquire);
  held.unlock();
  // The waiting user runs within microseconds once the mutex is free; a
  // user that is descheduled meanwhile is waited for with yields.
  for (int spins = 0; entered_.load(std::memory_order_acquire) == entered && Wanted(); ++spins) {
    if (spins < kSpinsBeforeYield) {
      SpinWaitHint();
    } else {
      sched_yield();
    }
  }
  held.lock();
}
