// An error-checking POSIX mutex that knows whether it is still alive.
// Relocking by the owner and unlocking by another thread are refused and
// reported instead of hanging or corrupting the mutex. A lock or unlock that
// reaches a destroyed Mutex (its memory still there) is reported and refused.
// Every failure is reported as a failed check and turned into false; nothing
// stops the program. Any thread may use it.
#ifndef VANTREL_COMM_UNIX_THREAD_MUTEX_H_
#define VANTREL_COMM_UNIX_THREAD_MUTEX_H_

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

class Condition;
struct ErrorLine;

class Mutex {
 public:
  // recursive = false (the only use in this library) makes an error-checking mutex.
  explicit Mutex(bool recursive = false);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // True when the calling thread now holds the mutex.
  bool lock();
  // True when the mutex was released.
  bool unlock();
  // True when some thread (the caller included) holds the mutex.
  bool islocked();

 private:
  friend class Condition;  // its timed wait releases and retakes mutex_
  bool Apply(int (*op)(pthread_mutex_t*), const char* func, int magic_line, const ErrorLine* lines,
             size_t count);
  bool IsAlive() const { return reinterpret_cast<uintptr_t>(this) == magic_ && 0 != magic_; }

  uintptr_t magic_;  // this object's address while alive, 0 once destroyed
  pthread_mutex_t mutex_;
  pthread_mutexattr_t attr_;
};

#endif  // VANTREL_COMM_UNIX_THREAD_MUTEX_H_
