#include "log/src/appender_cache_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>

#include "log/src/fork_generation.h"

namespace {

// The descriptors that hold cache-file locks, each stored plus one (0: free),
// so that a forked child can close its copies: a copy would keep the owner's
// lock alive for as long as the child lives. More owners than slots keep
// their copies in the child until it ends or execs.
constexpr int kSlots = 64;
std::atomic<int> g_held_fds[kSlots];

void CloseHeldInChild() {
  for (std::atomic<int>& slot : g_held_fds) {
    const int noted = slot.exchange(0, std::memory_order_relaxed);
    if (noted != 0) close(noted - 1);
  }
}

const int kChildWatch = pthread_atfork(nullptr, nullptr, &CloseHeldInChild);

int NoteHeld(int fd) {
  (void)kChildWatch;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (g_held_fds[i].compare_exchange_strong(expected, fd + 1)) return i;
  }
  return -1;
}

int LockExclusive(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Where the file system has no fallocate: write back what the first size
// bytes hold (zeros past the end), which allocates them and changes nothing.
int AllocateByWriting(int fd, size_t size) {
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[size]());
  if (!bytes) return ENOMEM;
  size_t have = 0;
  while (have < size) {
    ssize_t got = pread(fd, bytes.get() + have, size - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  size_t put = 0;
  while (put < size) {
    ssize_t n = pwrite(fd, bytes.get() + put, size - put, static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    put += static_cast<size_t>(n);
  }
  return 0;
}

// An errno value, 0 when the first size bytes are allocated.
int Allocate(int fd, size_t size) {
  int rc;
  do {
    rc = posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (rc == EINTR);
  if (rc == EOPNOTSUPP || rc == ENOSYS) rc = AllocateByWriting(fd, size);
  return rc;
}

}  // namespace

CacheFileState CacheFileOwner::Acquire(const char* path, size_t size) {
  Release();
  error_ = 0;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = errno;
    return kCacheFileUnusable;
  }
  error_ = LockExclusive(fd);
  // A file system without flock: the file serves as it did before there was
  // a lock, unguarded.
  if (error_ == ENOLCK || error_ == EOPNOTSUPP || error_ == ENOSYS) error_ = 0;
  if (error_ != 0) {
    close(fd);
    return error_ == EWOULDBLOCK ? kCacheFileInUse : kCacheFileUnusable;
  }
  error_ = Allocate(fd, size);
  if (error_ != 0) {
    flock(fd, LOCK_UN);
    close(fd);
    return kCacheFileUnusable;
  }
  fd_ = fd;
  generation_ = ForkGeneration();
  slot_ = NoteHeld(fd);
  return kCacheFileOwned;
}

void CacheFileOwner::Release() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // A forked child: the copy was closed after the fork (or stays until the
  // child ends); its number may name another file by now.
  if (generation_ != ForkGeneration()) return;
  if (slot_ >= 0) g_held_fds[slot_].store(0, std::memory_order_relaxed);
  slot_ = -1;
  flock(fd, LOCK_UN);
  close(fd);
}
