// AppendLock: an exclusive flock on a log file for the span of one append
// and its roll-back. Every appender takes it on its own descriptor, so that
// appenders of several processes (or several in one) that share a day's file
// never interleave their pieces and a roll-back never cuts bytes another
// writer added: the file's length read under the lock is where a failed
// append of the holder began. It waits for the other holder's one append.
// Any thread; a descriptor that cannot be locked is written without the lock.
#ifndef VANTREL_LOG_SRC_APPENDER_APPEND_LOCK_H_
#define VANTREL_LOG_SRC_APPENDER_APPEND_LOCK_H_

class AppendLock {
 public:
  explicit AppendLock(int fd);
  ~AppendLock();
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

  // The file's length now, -1 when it cannot be read.
  long FileLength() const;
  // True when no name links the file any more: a move (of another process)
  // took it away while this waited for the lock.
  bool FileRemoved() const;

 private:
  int fd_;
  bool locked_;
};

#endif  // VANTREL_LOG_SRC_APPENDER_APPEND_LOCK_H_
