/*
 * Holds a blocking exclusive flock for the object's lifetime and answers questions about the file
 * through the same descriptor, which the caller keeps open and closes.
 */
#include "log/src/appender_append_lock.h"

#include <errno.h>
#include <sys/file.h>
#include <sys/stat.h>

AppendLock::AppendLock(int fd) : fd_(fd), locked_(false) {
  if (fd_ < 0) return;
  int rc;
  // A signal can interrupt the wait; EINTR therefore tries again instead of going on unlocked.
  do {
    rc = flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  locked_ = rc == 0;
}

AppendLock::~AppendLock() {
  if (locked_) flock(fd_, LOCK_UN);
}

long AppendLock::FileLength() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

bool AppendLock::FileRemoved() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_nlink == 0;
}
