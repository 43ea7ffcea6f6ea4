// HeldAppenderLocks marks, for the calling thread, the appender whose file
// mutex the thread holds while it moves a block from the buffer into a file
// (a flush, the close, the takeover at open), and whether it holds the
// buffer mutex too (only for the block's own write). Code that runs on that
// thread meanwhile asks: the file output then works under the held file
// mutex instead of taking it again (a relock of an error-checking mutex
// fails), the notice wrapping takes the buffer mutex only when it is not
// held already, and a record that reaches the same appender's Write from
// inside the file output (a Boost error, a failed check) leaves the block
// alone. Per thread; an inner mark hides an outer one until it goes.
#ifndef VANTREL_LOG_SRC_APPENDER_HELD_LOCKS_H_
#define VANTREL_LOG_SRC_APPENDER_HELD_LOCKS_H_

class HeldAppenderLocks {
 public:
  // buffer_too: the thread holds the appender's buffer mutex as well.
  HeldAppenderLocks(const void* appender, bool buffer_too);
  ~HeldAppenderLocks();
  HeldAppenderLocks(const HeldAppenderLocks&) = delete;
  HeldAppenderLocks& operator=(const HeldAppenderLocks&) = delete;

  // The thread holds the appender's file mutex for a block's move.
  static bool HeldBy(const void* appender);
  // ... and its buffer mutex.
  static bool BufferHeldBy(const void* appender);

 private:
  const void* previous_;
  bool previous_buffer_;
};

#endif  // VANTREL_LOG_SRC_APPENDER_HELD_LOCKS_H_
