#include "comm/unix/thread/condition.h"

#include <errno.h>
#include <string.h>
#include <sys/time.h>

#include "comm/assert_report.h"
#include "comm/unix/thread/error_lines.h"

namespace {
constexpr const char* kUnit = "comm/unix/thread/condition";

constexpr ErrorLine kInit[] = {{EAGAIN, 34, "0 == EAGAIN", false},
                               {ENOMEM, 35, "0 == ENOMEM", false},
                               {EBUSY, 36, "0 == EBUSY", false},
                               {EINVAL, 37, "0 == EINVAL", false},
                               {0, 38, "0 == ret", true}};
constexpr ErrorLine kDestroy[] = {{EBUSY, 44, "0 == EBUSY", false},
                                  {EINVAL, 45, "0 == EINVAL", false},
                                  {0, 46, "0 == ret", true}};
constexpr ErrorLine kWait[] = {{EPERM, 80, "0 == EPERM", false},
                               {EINVAL, 81, "0 == EINVAL", false},
                               {0, 82, "0 == ret", true}};
constexpr ErrorLine kBroadcast[] = {{EINVAL, 114, "0 == EINVAL", false},
                                    {0, 115, "0 == ret", true}};

timespec WallClockDeadline(int64_t timeout_ms) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  int64_t nsec = static_cast<int64_t>(now.tv_usec) * 1000 + (timeout_ms % 1000) * 1000000;
  timespec deadline;
  deadline.tv_sec = now.tv_sec + timeout_ms / 1000 + nsec / 1000000000;
  deadline.tv_nsec = nsec % 1000000000;
  return deadline;
}
}  // namespace

Condition::Condition() : mutex_(false), pending_notify_(0) {
  memset(&cond_, 0, sizeof(cond_));
  int ret = pthread_cond_init(&cond_, nullptr);
  if (ret != 0) ReportErrorLine(kUnit, "Condition", ret, kInit);
}

Condition::~Condition() {
  int ret = pthread_cond_destroy(&cond_);
  if (ret != 0) ReportErrorLine(kUnit, "~Condition", ret, kDestroy);
}

int Condition::wait(ScopedLock<Mutex>& lock, int64_t timeout_ms) {
  if (!lock.internal().islocked()) {
    AssertFailed(kUnit, 66, "wait", "lock.internal().islocked()");
    // Waiting on a mutex that nobody holds (or that is dead) is undefined.
    return EPERM;
  }
  timespec deadline = WallClockDeadline(timeout_ms);

  // A notify left while this waiter was busy ends the wait at once.
  if (__atomic_exchange_n(&pending_notify_, 0, __ATOMIC_SEQ_CST) != 0) return 0;

  int ret = pthread_cond_timedwait(&cond_, &mutex_.mutex_, &deadline);
  // A notify that arrived while the deadline passed still counts as a notify.
  if (__atomic_exchange_n(&pending_notify_, 0, __ATOMIC_SEQ_CST) != 0 && ret == ETIMEDOUT) ret = 0;

  if (ret != 0 && ret != ETIMEDOUT) ReportErrorLine(kUnit, "wait", ret, kWait);
  return ret;
}

void Condition::notifyAll() {
  // The notify is left under the condition's mutex, so it cannot fall between
  // a waiter's test and its wait. A caller that holds the mutex itself gets
  // EDEADLK from the error-checking mutex and goes on without it.
  int locked = mutex_.IsAlive() ? pthread_mutex_lock(&mutex_.mutex_) : EINVAL;
  __atomic_store_n(&pending_notify_, 1, __ATOMIC_SEQ_CST);
  int ret = pthread_cond_broadcast(&cond_);
  if (locked == 0) pthread_mutex_unlock(&mutex_.mutex_);
  if (ret != 0) ReportErrorLine(kUnit, "notifyAll", ret, kBroadcast);
}
