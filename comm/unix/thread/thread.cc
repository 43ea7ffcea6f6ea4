#include "comm/unix/thread/thread.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>

#include "comm/assert_report.h"

namespace {
constexpr const char* kUnit = "comm/unix/thread/thread";

void Check(bool ok, int line, const char* func, const char* expression) {
  if (!ok) AssertFailed(kUnit, line, func, expression);
}

int64_t WallClockMs() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// Sleeps on the condition until the wall clock reaches now + delay_ms. Nothing
// notifies it, so an early return without a time-out is a spurious wake-up of
// the platform and the sleep goes on for the time that is left.
void SleepOn(Condition& condition, int64_t delay_ms) {
  ScopedLock<Mutex> lock(condition.mutex());
  int64_t now = WallClockMs();
  int64_t deadline = delay_ms > INT64_MAX - now ? INT64_MAX : now + delay_ms;
  for (int64_t left = delay_ms; left > 0; left = deadline - WallClockMs()) {
    if (condition.wait(lock, left) != 0) break;  // time-out, or an error already reported
  }
}

}  // namespace

RunnableReference::RunnableReference(Runnable* work)
    : target(work),
      count(0),
      tid(0),
      isjoined(false),
      isended(true),
      delay_ms(INT64_MAX),
      interval_ms(INT64_MAX),
      delay_cancelled(false),
      isinthread(false),
      kill_signal(0) {
  memset(thread_name, 0, sizeof(thread_name));
}

RunnableReference::~RunnableReference() {
  delete target;
  target = nullptr;
  Check(0 == count, 89, "~RunnableReference", "0 == count");
  Check(isended, 90, "~RunnableReference", "isended");
}

void RunnableReference::RemoveRef(ScopedLock<SpinLock>& lock) {
  Check(0 < count, 95, "RemoveRef", "0 < count");
  Check(lock.islocked(), 96, "RemoveRef", "_lock.islocked()");
  // Read the count before letting go: once the lock is free another holder
  // may drop the last reference and free this structure.
  int32_t left = --count;
  lock.unlock();
  if (left == 0) delete this;
}

void Thread::Attach(const char* thread_name) {
  ScopedLock<SpinLock> lock(runable_ref_->spin_lock);
  runable_ref_->count += 1;
  int res = pthread_attr_init(&attr_);
  if (res != 0) AssertFailedFormat(kUnit, 137, "Thread", "0 == res", "res=%d", res);
  if (thread_name != nullptr) {
    strncpy(runable_ref_->thread_name, thread_name, sizeof(runable_ref_->thread_name) - 1);
  }
}

Thread::~Thread() {
  int res = pthread_attr_destroy(&attr_);
  if (res != 0) AssertFailedFormat(kUnit, 154, "~Thread", "0 == res", "res=%d", res);
  ScopedLock<SpinLock> lock(runable_ref_->spin_lock);
  if (runable_ref_->tid != 0 && !runable_ref_->isjoined) pthread_detach(runable_ref_->tid);
  runable_ref_->RemoveRef(lock);
}

int Thread::start() { return Start(false, 0); }

int Thread::start_after(int64_t delay_ms) { return Start(true, delay_ms); }

int Thread::Start(bool delayed, int64_t delay_ms) {
  const char* func = delayed ? "start_after" : "start";
  RunnableReference* ref = runable_ref_;
  ScopedLock<SpinLock> lock(ref->spin_lock);
  if (!ref->isended) return 0;

  // The earlier thread has ended. Its handle is spent once it is detached
  // here or was joined, and must never reach the platform again.
  if (ref->tid != 0 && !ref->isjoined) pthread_detach(ref->tid);
  ref->tid = 0;
  Check(ref->target != nullptr, delayed ? 221 : 168, func, "runable_ref_->target");

  if (delayed) {
    ref->condition.cancelPendingNotify();
    ref->SetEnded(false);
    ref->delay_ms = delay_ms;
    ref->isjoined = outside_join_;
    ref->delay_cancelled = false;
  } else {
    ref->SetEnded(false);
    ref->isjoined = outside_join_;
  }
  ref->count += 1;

  // The spin lock stays held: the new thread's init waits until tid and the
  // flags are in place.
  pthread_t tid;
  int ret = pthread_create(&tid, &attr_,
                           delayed ? &Thread::delayed_thread_entry : &Thread::thread_entry, ref);
  if (ret != 0) {
    Check(false, delayed ? 230 : 174, func, "0 == ret");
    ref->SetEnded(true);
    if (delayed) ref->delay_ms = INT64_MAX;
    ref->RemoveRef(lock);
    return ret;
  }
  ref->tid = tid;
  return 0;
}

int Thread::join() {
  RunnableReference* ref = runable_ref_;
  ref->spin_lock.lock();
  Check(!outside_join_, 290, "join", "!outside_join_");
  bool joined_before = ref->isjoined;
  Check(!joined_before, 291, "join", "!runable_ref_->isjoined");

  if (ref->tid != 0 && pthread_equal(ref->tid, pthread_self())) {
    ref->spin_lock.unlock();
    return EDEADLK;
  }
  if (ref->isended) {
    ref->spin_lock.unlock();
    return 0;
  }
  if (joined_before && !outside_join_) {
    // Another join waits for this thread already; a second pthread_join on
    // the same thread is undefined. (A thread joined outside is marked joined
    // at its start, so there the mark tells nothing and the join goes ahead.)
    ref->spin_lock.unlock();
    return EINVAL;
  }
  ref->isjoined = true;
  pthread_t tid = ref->tid;
  ref->spin_lock.unlock();

  int ret = pthread_join(tid, nullptr);
  if (ret != 0 && ret != ESRCH) {
    AssertFailedFormat(kUnit, 299, "join", "0 == ret || ESRCH == ret", "pthread_join err:%d", ret);
  }
  return ret;
}

void* Thread::thread_entry(void* arg) {
  init(arg);
  pthread_cleanup_push(&Thread::cleanup, arg);
  static_cast<RunnableReference*>(arg)->target->run();
  pthread_cleanup_pop(1);
  return nullptr;
}

void* Thread::delayed_thread_entry(void* arg) {
  init(arg);
  pthread_cleanup_push(&Thread::cleanup, arg);
  RunnableReference* ref = static_cast<RunnableReference*>(arg);
  if (!ref->delay_cancelled) {
    SleepOn(ref->condition, ref->delay_ms);
    if (!ref->delay_cancelled) ref->target->run();
  }
  pthread_cleanup_pop(1);
  return nullptr;
}

void Thread::init(void* arg) {
  RunnableReference* ref = static_cast<RunnableReference*>(arg);
  if (ref == nullptr) {
    AssertFailed(kUnit, 373, "init", "runableref != 0");
    return;  // nothing to mark
  }
  ref->spin_lock.lock();
  Check(ref->target != nullptr, 374, "init", "runableref->target != 0");
  Check(!ref->isinthread, 375, "init", "!runableref->isinthread");
  ref->isinthread = true;

  char name[128] = {0};
  memcpy(name, ref->thread_name, sizeof(name) - 1);
  if (name[0] != '\0') pthread_setname_np(ref->tid, name);
  int kill_signal = ref->kill_signal;
  ref->spin_lock.unlock();

  if (kill_signal >= 1 && kill_signal <= 32) pthread_kill(pthread_self(), kill_signal);
}

void Thread::cleanup(void* arg) {
  RunnableReference* ref = static_cast<RunnableReference*>(arg);
  if (ref == nullptr) {
    AssertFailed(kUnit, 410, "cleanup", "runableref != 0");
    return;
  }
  ScopedLock<SpinLock> lock(ref->spin_lock);
  Check(ref->target != nullptr, 411, "cleanup", "runableref->target != 0");
  Check(ref->tid != 0, 412, "cleanup", "runableref->tid != 0");
  Check(ref->isinthread, 413, "cleanup", "runableref->isinthread");
  ref->isinthread = false;
  ref->kill_signal = 0;
  ref->SetEnded(true);
  ref->RemoveRef(lock);
}
