#include "log/src/appender_held_locks.h"

namespace {

// Trivially destructible, so it can be read while the thread ends.
thread_local const void* tls_held_appender = nullptr;

}  // namespace

HeldAppenderLocks::HeldAppenderLocks(const void* appender) : previous_(tls_held_appender) {
  tls_held_appender = appender;
}

HeldAppenderLocks::~HeldAppenderLocks() { tls_held_appender = previous_; }

bool HeldAppenderLocks::HeldBy(const void* appender) {
  return appender != nullptr && tls_held_appender == appender;
}
