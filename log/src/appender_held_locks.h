// HeldAppenderLocks marks, for the calling thread, the appender whose file
// and buffer mutexes the thread holds while it moves a block from the buffer
// into a file (a flush, the close, the takeover at open). Code that runs on
// that thread meanwhile asks HeldBy: the notice wrapping and the file output
// then work under the held mutexes instead of taking them again (a relock of
// an error-checking mutex fails), and a record that reaches the same
// appender's Write from inside the file output (a Boost error, a failed
// check) leaves the block alone. Per thread; an inner mark hides an outer one
// until it goes.
#ifndef VANTREL_LOG_SRC_APPENDER_HELD_LOCKS_H_
#define VANTREL_LOG_SRC_APPENDER_HELD_LOCKS_H_

class HeldAppenderLocks {
 public:
  explicit HeldAppenderLocks(const void* appender);
  ~HeldAppenderLocks();
  HeldAppenderLocks(const HeldAppenderLocks&) = delete;
  HeldAppenderLocks& operator=(const HeldAppenderLocks&) = delete;

  static bool HeldBy(const void* appender);

 private:
  const void* previous_;
};

#endif  // VANTREL_LOG_SRC_APPENDER_HELD_LOCKS_H_
