/*
 * Keeps a per-thread appender mark and buffer flag: the constructor saves the previous pair and
 * the destructor restores it, so marks must end in reverse order.
 */
#include "log/src/appender_held_locks.h"

namespace {

// Trivially destructible, so they can be read while the thread ends.
thread_local const void* tls_held_appender = nullptr;
thread_local bool tls_buffer_held = false;

}  // namespace

HeldAppenderLocks::HeldAppenderLocks(const void* appender, bool buffer_too)
    : previous_(tls_held_appender), previous_buffer_(tls_buffer_held) {
  tls_held_appender = appender;
  tls_buffer_held = buffer_too;
}

HeldAppenderLocks::~HeldAppenderLocks() {
  tls_held_appender = previous_;
  tls_buffer_held = previous_buffer_;
}

bool HeldAppenderLocks::HeldBy(const void* appender) {
  // Null is refused because a thread without a mark holds null too and would match.
  return appender != nullptr && tls_held_appender == appender;
}

bool HeldAppenderLocks::BufferHeldBy(const void* appender) {
  return HeldBy(appender) && tls_buffer_held;
}
