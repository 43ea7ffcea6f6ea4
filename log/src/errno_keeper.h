// ErrnoKeeper: saves errno when made and puts it back when it goes, so a
// call can promise to leave the caller's errno as it found it on every exit.
#ifndef VANTREL_LOG_SRC_ERRNO_KEEPER_H_
#define VANTREL_LOG_SRC_ERRNO_KEEPER_H_

#include <errno.h>

class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

#endif  // VANTREL_LOG_SRC_ERRNO_KEEPER_H_
