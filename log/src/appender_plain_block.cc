// Wrapping notices and synchronous lines into plain blocks of the block buffer.
#include "comm/autobuffer.h"
#include "comm/unix/thread/lock.h"
#include "log/src/appender_held_locks.h"
#include "log/src/appender_mutex_handover.h"
#include "log/src/log_base_buffer.h"
#include "log/src/zet_vantrel_appender.h"

bool VantrelLoggerAppender::__WrapPlainBlock(const void* data, size_t len, AutoBuffer& out) {
  // Inside this thread's write of a block the buffer mutex is held already.
  if (HeldAppenderLocks::BufferHeldBy(this)) {
    return buffer_ != nullptr && buffer_->Write(data, len, out);
  }
  MutexHandover::WaitingLock lock(buffer_handover_, buffer_mutex_);
  if (!buffer_) return false;
  return buffer_->Write(data, len, out);
}
