// A Thread runs one bound callable on a POSIX thread of its own. The Thread
// object and the platform thread share a RunnableReference (the work, a
// reference count and the state flags under a SpinLock), so the object may be
// destroyed while its thread runs: the destructor then detaches the thread,
// which frees the work and the shared state when it ends.
//
// A one-shot delayed task: build a Thread over the callable, call
// start_after(delay) and let the Thread go at once. Nothing can cancel or
// wait for such a task. The callable is copied; whatever it points to must
// stay valid until it has run.
//
// start, start_after, join and isrunning may be called from several threads
// at once; the destructor must not run while another thread uses the object.
#ifndef VANTREL_COMM_UNIX_THREAD_THREAD_H_
#define VANTREL_COMM_UNIX_THREAD_THREAD_H_

#include <pthread.h>
#include <stdint.h>

#include "comm/unix/thread/condition.h"
#include "comm/unix/thread/lock.h"
#include "comm/unix/thread/spinlock.h"

class Runnable {
 public:
  virtual ~Runnable() {}
  virtual void run() = 0;
};

namespace detail {

// Holds a copy of the callable and calls it with no arguments.
template <class T>
class RunnableFunctor : public Runnable {
 public:
  explicit RunnableFunctor(const T& func) : func_(func) {}
  void run() override { func_(); }

 private:
  T func_;
};

}  // namespace detail

// The state a Thread object shares with its platform thread. Every field but
// the two delay fields (written before the thread is created) is read and
// written under spin_lock; isended is also read without it by isrunning.
struct RunnableReference {
  explicit RunnableReference(Runnable* work);
  ~RunnableReference();  // deletes the work
  RunnableReference(const RunnableReference&) = delete;
  RunnableReference& operator=(const RunnableReference&) = delete;

  // Drops one holder and releases spin_lock through lock (which must hold
  // it); the last holder frees the work and this structure.
  void RemoveRef(ScopedLock<SpinLock>& lock);
  void SetEnded(bool ended) { __atomic_store_n(&isended, ended, __ATOMIC_RELEASE); }

  Runnable* target;
  int32_t count;
  pthread_t tid;  // last platform thread started; 0 when none may be detached or joined
  bool isjoined;
  bool isended;
  int64_t delay_ms;
  int64_t interval_ms;
  bool delay_cancelled;
  Condition condition;
  SpinLock spin_lock;
  bool isinthread;
  int32_t kill_signal;
  char thread_name[128];
};

class Thread {
 public:
  // name (may be null) names the platform thread; outside_join means that
  // the owner joins the platform thread itself, so it is never detached here.
  template <class T>
  explicit Thread(const T& op, const char* thread_name = nullptr, bool outside_join = false)
      : runable_ref_(nullptr), outside_join_(outside_join) {
    runable_ref_ = new RunnableReference(new detail::RunnableFunctor<T>(op));
    Attach(thread_name);
  }
  // Detaches a started thread that was not joined; neither waits nor stops it.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // 0, or the platform's error from thread creation. Starts nothing while
  // the work runs; a work that has ended runs again on a new thread.
  int start();
  // As start, but the new thread first sleeps delay_ms on the wall clock.
  int start_after(int64_t delay_ms);
  // Waits for the platform thread: 0, EDEADLK from the thread itself, EINVAL
  // when another join is already waiting (not told apart for a thread joined
  // outside), or the platform's join error.
  int join();
  bool isrunning() const { return !__atomic_load_n(&runable_ref_->isended, __ATOMIC_ACQUIRE); }

 private:
  void Attach(const char* thread_name);
  int Start(bool delayed, int64_t delay_ms);

  static void* thread_entry(void* arg);
  static void* delayed_thread_entry(void* arg);
  static void init(void* arg);
  static void cleanup(void* arg);

  RunnableReference* runable_ref_;
  pthread_attr_t attr_;
  bool outside_join_;
};

#endif  // VANTREL_COMM_UNIX_THREAD_THREAD_H_
