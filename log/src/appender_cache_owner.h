// CacheFileOwner: one appender's exclusive hold on its cache file. Acquire
// opens the file on a descriptor of its own (created with mode 0600 when it
// is missing, never truncated, closed on exec), takes an exclusive,
// non-blocking flock on it and makes sure the file's first `size` bytes are
// allocated on disk, so that a mapping of them cannot fault for lack of
// space. flock locks belong to the open file description, so a second
// appender in the same process is kept out as well as one in another
// process. The hold lasts until Release or destruction. On a file system
// without flock support the file is used without the lock.
//
// A forked child does not inherit the hold: the descriptors of every owner
// are closed in the child right after the fork, and an owner that finds
// itself in a forked child forgets its descriptor without touching the lock.
// One thread uses an owner at a time (the appender's open and close).
#ifndef VANTREL_LOG_SRC_APPENDER_CACHE_OWNER_H_
#define VANTREL_LOG_SRC_APPENDER_CACHE_OWNER_H_

#include <stddef.h>
#include <stdint.h>

enum CacheFileState {
  kCacheFileOwned,     // locked and allocated: safe to map
  kCacheFileInUse,     // another appender holds it: neither read nor write it
  kCacheFileUnusable,  // it cannot be opened, locked or allocated (see error())
};

class CacheFileOwner {
 public:
  CacheFileOwner() = default;
  ~CacheFileOwner() { Release(); }
  CacheFileOwner(const CacheFileOwner&) = delete;
  CacheFileOwner& operator=(const CacheFileOwner&) = delete;

  // Drops an earlier hold first. Only kCacheFileOwned leaves a hold.
  CacheFileState Acquire(const char* path, size_t size);
  // The errno value behind the last kCacheFileInUse or kCacheFileUnusable.
  int error() const { return error_; }
  bool owned() const { return fd_ >= 0; }
  // Unlocks and closes; in a forked child it only forgets the descriptor.
  void Release();

 private:
  int fd_ = -1;
  int slot_ = -1;             // where the descriptor is noted for a forked child
  uint32_t generation_ = 0;   // fork generation of the hold
  int error_ = 0;
};

#endif  // VANTREL_LOG_SRC_APPENDER_CACHE_OWNER_H_
