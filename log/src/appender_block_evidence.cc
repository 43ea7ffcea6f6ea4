#include "log/src/appender_block_evidence.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <new>

#include "log/src/appender_append_lock.h"

namespace {

constexpr size_t kPathRoom = 1024;

// The intent's fields, in this order, at the start of the area.
struct Intent {
  char tag[4];
  uint32_t length;
  uint32_t block_crc;
  uint32_t path_length;
  uint64_t device;
  uint64_t inode;
  int64_t offset;
  char path[kPathRoom];
  uint32_t crc;  // over every field before it
};
// Behind the intent: the done mark.
struct Done {
  char tag[4];
  uint32_t intent_crc;
};
constexpr size_t kDoneAt = (sizeof(Intent) + 7) / 8 * 8;
static_assert(kDoneAt + sizeof(Done) <= kBlockEvidenceSize, "the evidence fits its area");

constexpr char kIntentTag[4] = {'V', 'B', 'I', 'N'};
constexpr char kDoneTag[4] = {'V', 'B', 'D', 'N'};

void Fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

uint32_t Checksum(const void* bytes, size_t len) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* at = static_cast<const Bytef*>(bytes);
  while (len > 0) {  // zlib counts in 32-bit lengths
    const uInt step = len > (1u << 30) ? (1u << 30) : static_cast<uInt>(len);
    crc = crc32(crc, at, step);
    at += step;
    len -= step;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t IntentChecksum(const Intent& intent) { return Checksum(&intent, offsetof(Intent, crc)); }

bool ReadAt(int fd, char* out, size_t len, off_t at) {
  size_t have = 0;
  while (have < len) {
    ssize_t got = pread(fd, out + have, len - have, at + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

// Without a done mark: is the block at the intent's offset of the file it
// names? The file is the one the intent saw (same device and inode): only a
// process that owns this cache file moves files of its prefix out of the
// cache directory, and it takes this block over before any move, so a file
// that is gone or replaced was removed (by age or by hand), not moved, and
// the block is written again.
BlockEvidence CheckFile(const Intent& intent, const char* block, size_t len) {
  char path[kPathRoom + 1] = {0};
  memcpy(path, intent.path, intent.path_length);
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kBlockNotWritten;
  BlockEvidence found = kBlockNotWritten;
  struct stat st;
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == intent.device &&
      static_cast<uint64_t>(st.st_ino) == intent.inode && intent.offset >= 0) {
    AppendLock lock(fd);
    const long size = lock.FileLength();
    const long begin = static_cast<long>(intent.offset);
    const long have = size - begin;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len]);
    if (copy && have > 0) {
      const size_t readable = have >= static_cast<long>(len) ? len : static_cast<size_t>(have);
      if (ReadAt(fd, copy.get(), readable, begin) && memcmp(copy.get(), block, readable) == 0) {
        if (readable == len) {
          found = kBlockWritten;
        } else if (ftruncate(fd, begin) != 0) {
          // A torn copy that stays: readers skip it as damage.
        }
      }
    }
  }
  close(fd);
  return found;
}

}  // namespace

void RecordBlockIntent(char* area, const char* block, size_t len, const BlockTarget& target) {
  Intent intent;
  memset(&intent, 0, sizeof(intent));
  memcpy(intent.tag, kIntentTag, sizeof(kIntentTag));
  intent.length = static_cast<uint32_t>(len);
  intent.block_crc = Checksum(block, len);
  const size_t path_length = target.path != nullptr ? strnlen(target.path, kPathRoom) : 0;
  intent.path_length = static_cast<uint32_t>(path_length);
  if (path_length > 0) memcpy(intent.path, target.path, path_length);
  struct stat st;
  if (fstat(target.fd, &st) == 0) {
    intent.device = static_cast<uint64_t>(st.st_dev);
    intent.inode = static_cast<uint64_t>(st.st_ino);
  }
  intent.offset = target.offset;
  intent.crc = IntentChecksum(intent);

  memset(area + kDoneAt, 0, sizeof(Done));
  Fence();
  memcpy(area, &intent, sizeof(intent));
  Fence();
}

void RecordBlockDone(char* area) {
  Intent intent;
  memcpy(&intent, area, sizeof(intent));
  Done done;
  memcpy(done.tag, kDoneTag, sizeof(kDoneTag));
  done.intent_crc = intent.crc;
  // The tag goes last: a mark cut short has none.
  memcpy(area + kDoneAt + offsetof(Done, intent_crc), &done.intent_crc, sizeof(done.intent_crc));
  Fence();
  memcpy(area + kDoneAt, done.tag, sizeof(done.tag));
  Fence();
}

void ClearBlockEvidence(char* area) {
  memset(area + kDoneAt, 0, sizeof(Done));
  Fence();
  memset(area, 0, kBlockEvidenceSize);
  Fence();
}

BlockEvidence ReadBlockEvidence(const char* area, const char* block, size_t len) {
  Intent intent;
  memcpy(&intent, area, sizeof(intent));
  if (memcmp(intent.tag, kIntentTag, sizeof(kIntentTag)) != 0 || intent.crc != IntentChecksum(intent) ||
      intent.path_length > kPathRoom || intent.length != len ||
      intent.block_crc != Checksum(block, len)) {
    return kBlockNotWritten;
  }
  Done done;
  memcpy(&done, area + kDoneAt, sizeof(done));
  if (memcmp(done.tag, kDoneTag, sizeof(kDoneTag)) == 0 && done.intent_crc == intent.crc) {
    return kBlockWritten;
  }
  return CheckFile(intent, block, len);
}
