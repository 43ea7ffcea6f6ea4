/*
 * Wraps a pthread mutex, recursive or error-checking, and turns each platform error into a
 * failed-check report. The constructor stamps the object with its own address and the destructor
 * clears the stamp. lock and unlock go through Apply, which tests the object before it touches the
 * platform mutex and returns false on failure, so callers must look at the result.
 */
#include "comm/unix/thread/mutex.h"

#include <errno.h>
#include <string.h>

#include <iterator>

#include "comm/assert_report.h"
#include "comm/unix/thread/error_lines.h"

namespace {
constexpr const char* kUnit = "comm/unix/thread/mutex";
constexpr const char* kMagicExpr = "reinterpret_cast<uintptr_t>(this) == magic_ && 0 != magic_";

// Keeps the table's size N, which marks its last entry as the catch-all. Apply sees only a pointer
// and so takes the count as an argument.
template <size_t N>
void ReportError(const char* func, int ret, const ErrorLine (&lines)[N]) {
  ReportErrorLine(kUnit, func, ret, lines);
}

// No table here sets detail, so an error without its own entry is reported as "0 == ret" without
// its number.
constexpr ErrorLine kAttrInit[] = {{ENOMEM, 34, "0 == ENOMEM", false}, {0, 35, "0 == ret", false}};
constexpr ErrorLine kAttrSetType[] = {{EINVAL, 39, "0 == EINVAL", false},
                                      {0, 40, "0 == ret", false}};
constexpr ErrorLine kInit[] = {
    {EAGAIN, 44, "0 == EAGAIN", false}, {ENOMEM, 45, "0 == ENOMEM", false},
    {EPERM, 46, "0 == EPERM", false},   {EBUSY, 47, "0 == EBUSY", false},
    {EINVAL, 48, "0 == EINVAL", false}, {0, 49, "0 == ret", false}};
constexpr ErrorLine kDestroy[] = {{EBUSY, 56, "0 == EBUSY", false},
                                  {EINVAL, 57, "0 == EINVAL", false},
                                  {0, 58, "0 == ret", false}};
constexpr ErrorLine kAttrDestroy[] = {{EINVAL, 62, "0 == EINVAL", false},
                                      {0, 63, "0 == ret", false}};
constexpr ErrorLine kLock[] = {{EINVAL, 74, "0 == EINVAL", false},
                               {EAGAIN, 75, "0 == EAGAIN", false},
                               {EDEADLK, 76, "0 == EDEADLK", false},
                               {0, 77, "0 == ret", false}};
constexpr ErrorLine kUnlock[] = {{EINVAL, 88, "0 == EINVAL", false},
                                 {EAGAIN, 89, "0 == EAGAIN", false},
                                 {EPERM, 90, "0 == EPERM", false},
                                 {0, 91, "0 == ret", false}};
}  // namespace

Mutex::Mutex(bool recursive) : magic_(reinterpret_cast<uintptr_t>(this)) {
  memset(&mutex_, 0, sizeof(mutex_));
  memset(&attr_, 0, sizeof(attr_));

  int ret = pthread_mutexattr_init(&attr_);
  if (ret != 0) ReportError("Mutex", ret, kAttrInit);

  // Must precede pthread_mutex_init, which reads the type from attr_. The error-checking type
  // makes a second lock by the holder, or an unlock by another thread, return an error instead of
  // hanging or passing unnoticed.
  ret = pthread_mutexattr_settype(&attr_,
                                  recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
  if (ret != 0) ReportError("Mutex", ret, kAttrSetType);

  ret = pthread_mutex_init(&mutex_, &attr_);
  if (ret != 0) ReportError("Mutex", ret, kInit);
}

Mutex::~Mutex() {
  // Cleared before the destroy, so the stamp stops matching while the platform mutex still exists.
  magic_ = 0;
  int ret = pthread_mutex_destroy(&mutex_);
  if (ret != 0) ReportError("~Mutex", ret, kDestroy);
  ret = pthread_mutexattr_destroy(&attr_);
  if (ret != 0) ReportError("~Mutex", ret, kAttrDestroy);
}

// lock and unlock: refuse a dead object, else run the platform call.
bool Mutex::Apply(int (*op)(pthread_mutex_t*), const char* func, int magic_line,
                  const ErrorLine* lines, size_t count) {
  if (!IsAlive()) {
    AssertFailedFormat(kUnit, magic_line, func, kMagicExpr, "this:%p != mageic:%p",
                       static_cast<void*>(this), reinterpret_cast<void*>(magic_));
    return false;
  }
  int ret = op(&mutex_);
  if (ret == 0) return true;
  ReportErrorLine(kUnit, func, ret, lines, count);
  return false;
}

bool Mutex::lock() { return Apply(pthread_mutex_lock, "lock", 68, kLock, std::size(kLock)); }

bool Mutex::unlock() {
  return Apply(pthread_mutex_unlock, "unlock", 83, kUnlock, std::size(kUnlock));
}

bool Mutex::islocked() {
  if (reinterpret_cast<uintptr_t>(this) != magic_) {
    AssertFailed(kUnit, 176, "islocked", "reinterpret_cast<uintptr_t>(this) == magic_");
    return false;
  }
  // Probes by trying to take the mutex: any failure, EBUSY included, counts as locked. The answer
  // is a snapshot that another thread may change at once.
  if (pthread_mutex_trylock(&mutex_) != 0) return true;
  // The probe succeeded and now holds the mutex, so it must give it back.
  unlock();
  return false;
}
