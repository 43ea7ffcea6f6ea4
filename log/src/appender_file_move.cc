#include "log/src/appender_file_move.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "comm/strutil.h"
#include "log/src/appender_append_lock.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/appender_fs.h"

namespace {

const char kIntentSuffix[] = ".move";
const char kIntentMagic[] = "vantrel move 1\n";
constexpr size_t kChunk = 4096;
constexpr size_t kMaxIntentSize = 8192;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

int OpenFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool ReadFull(int fd, char* out, size_t len, off_t at) {
  while (len > 0) {
    const ssize_t got = pread(fd, out, len, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    at += got;
    len -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const char* data, size_t len, off_t at) {
  while (len > 0) {
    const ssize_t put = pwrite(fd, data, len, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    at += put;
    len -= static_cast<size_t>(put);
  }
  return true;
}

struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

bool Identify(int fd, FileId* id, uint64_t* length) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  id->dev = static_cast<uint64_t>(st.st_dev);
  id->ino = static_cast<uint64_t>(st.st_ino);
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

// True when path names the open file: nobody moved or replaced it meanwhile.
bool StillNamed(const std::string& path, int fd) {
  struct stat named, opened;
  return stat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0                ? "/"
                                                      : path.substr(0, slash);
  Fd fd(OpenFile(dir, O_RDONLY | O_DIRECTORY));
  if (fd.ok() && fsync(fd.get()) != 0) {
    // Some file systems cannot sync a directory; a kill does not need it.
  }
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// What a move is about to do, as its intent record holds it.
struct Intent {
  std::string source;
  std::string target;
  uint64_t target_length = 0;  // before the copy: where the copy's region begins
  uint64_t source_length = 0;  // the region's length
  FileId source_id;
  FileId target_id;
};

std::string Serialize(const Intent& in) {
  char numbers[256];
  snprintf(numbers, sizeof(numbers),
           "target-length %" PRIu64 "\nsource-length %" PRIu64 "\nsource-id %" PRIu64
           " %" PRIu64 "\ntarget-id %" PRIu64 " %" PRIu64 "\n",
           in.target_length, in.source_length, in.source_id.dev, in.source_id.ino,
           in.target_id.dev, in.target_id.ino);
  std::string text = kIntentMagic;
  text += "source " + std::to_string(in.source.size()) + " " + in.source + "\n";
  text += "target " + std::to_string(in.target.size()) + " " + in.target + "\n";
  text += numbers;
  char check[32];
  snprintf(check, sizeof(check), "check %016" PRIx64 "\n", Fnv1a(text));
  return text + check;
}

// Reads the record's fields in order; any deviation fails the whole parse.
class IntentReader {
 public:
  explicit IntentReader(const std::string& text) : text_(text) {}

  bool Literal(const char* expected) {
    const size_t len = strlen(expected);
    if (text_.compare(at_, len, expected) != 0) return false;
    at_ += len;
    return true;
  }
  bool Number(uint64_t* value) {
    const size_t start = at_;
    uint64_t v = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (__builtin_mul_overflow(v, 10, &v) ||
          __builtin_add_overflow(v, static_cast<uint64_t>(text_[at_] - '0'), &v)) {
        return false;
      }
      ++at_;
    }
    *value = v;
    return at_ > start && at_ - start <= 20;
  }
  bool Path(const char* key, std::string* path) {
    uint64_t len = 0;
    if (!Literal(key) || !Number(&len) || !Literal(" ") || len == 0 ||
        len > text_.size() - at_) {
      return false;
    }
    *path = text_.substr(at_, len);
    at_ += len;
    return Literal("\n");
  }
  bool Field(const char* key, uint64_t* value) {
    return Literal(key) && Number(value) && Literal("\n");
  }
  bool Pair(const char* key, FileId* id) {
    return Literal(key) && Number(&id->dev) && Literal(" ") && Number(&id->ino) && Literal("\n");
  }
  bool CheckSum() {
    const uint64_t expected = Fnv1a(text_.substr(0, at_));
    char check[32];
    snprintf(check, sizeof(check), "check %016" PRIx64 "\n", expected);
    return Literal(check) && at_ == text_.size();
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

// A record is trusted only when it is whole, names this source and a target
// of the same file name, and describes a region that fits in a file offset.
bool Parse(const std::string& text, const std::string& source, Intent* in) {
  IntentReader reader(text);
  if (!reader.Literal(kIntentMagic) || !reader.Path("source ", &in->source) ||
      !reader.Path("target ", &in->target) ||
      !reader.Field("target-length ", &in->target_length) ||
      !reader.Field("source-length ", &in->source_length) ||
      !reader.Pair("source-id ", &in->source_id) || !reader.Pair("target-id ", &in->target_id) ||
      !reader.CheckSum()) {
    return false;
  }
  const uint64_t max_offset = static_cast<uint64_t>(INT64_MAX);
  return in->source == source && in->target != source &&
         BaseName(in->target) == BaseName(source) && in->source_length > 0 &&
         in->target_length <= max_offset && in->source_length <= max_offset - in->target_length;
}

enum IntentRead { kIntentMissing, kIntentRead, kIntentUnreadable };

IntentRead ReadIntent(const std::string& path, std::string* text) {
  Fd fd(OpenFile(path, O_RDONLY));
  if (!fd.ok()) return errno == ENOENT ? kIntentMissing : kIntentUnreadable;
  char buf[kMaxIntentSize + 1];
  size_t have = 0;
  while (have < sizeof(buf)) {
    const ssize_t got = read(fd.get(), buf + have, sizeof(buf) - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return kIntentUnreadable;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  text->assign(buf, have);  // a longer record fails its parse
  return kIntentRead;
}

// Written and synced, with its directory entry, before the target changes.
bool WriteIntent(const Intent& in) {
  const std::string path = FileMoveIntentPath(in.source);
  const std::string text = Serialize(in);
  bool written = false;
  {
    Fd fd(OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    written = fd.ok() && WriteFull(fd.get(), text.data(), text.size(), 0) && fsync(fd.get()) == 0;
  }
  if (!written) {
    unlink(path.c_str());
    return false;
  }
  SyncDirectoryOf(path);
  return true;
}

void DropIntent(const std::string& source) { unlink(FileMoveIntentPath(source).c_str()); }

// Copies the source's bytes [from, to) into the target's region at base + from.
bool CopyRegion(int src, uint64_t from, uint64_t to, int dst, uint64_t base, bool seams) {
  char chunk[kChunk];
  for (uint64_t at = from; at < to;) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(kChunk, to - at));
    if (seams) AppenderCrashSeamPoint(kCrashMoveCopying);
    if (!ReadFull(src, chunk, len, static_cast<off_t>(at)) ||
        !WriteFull(dst, chunk, len, static_cast<off_t>(base + at))) {
      return false;
    }
    at += len;
  }
  return true;
}

// Removes the source whose bytes are safely in the target, then its record.
bool FinishRemoval(const std::string& source) {
  if (unlink(source.c_str()) != 0 && errno != ENOENT) return false;
  AppenderCrashSeamPoint(kCrashMoveSourceRemoved);
  SyncDirectoryOf(source);
  DropIntent(source);
  return true;
}

enum RegionState {
  kRegionForeign,     // not the copy's bytes: another writer's, or no region at all
  kRegionPartial,     // the source's bytes where the copy reached, zeros elsewhere
  kRegionComplete,    // the whole source
  kRegionUnreadable,  // a read failed: nothing can be decided now
};

// What the target's region [base, base + len) holds. Each byte of a copy's
// region is the source's byte or, where the copy did not reach (or, after a
// power loss, a page did not reach the disk), the zero the target grew by;
// *copied: where the first zero in place of a source byte stands.
RegionState InspectRegion(int src, int dst, uint64_t base, uint64_t len, uint64_t* copied) {
  char ours[kChunk], theirs[kChunk];
  *copied = len;
  for (uint64_t at = 0; at < len;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, len - at));
    if (!ReadFull(src, ours, n, static_cast<off_t>(at)) ||
        !ReadFull(dst, theirs, n, static_cast<off_t>(base + at))) {
      return kRegionUnreadable;
    }
    if (memcmp(ours, theirs, n) != 0) {
      for (size_t i = 0; i < n; ++i) {
        if (ours[i] == theirs[i]) continue;
        if (theirs[i] != 0) return kRegionForeign;
        *copied = std::min<uint64_t>(*copied, at + i);
      }
    }
    at += n;
  }
  return *copied == len ? kRegionComplete : kRegionPartial;
}

enum Resolution {
  kNothingPending,  // no record (any more): the source may be moved
  kSourceMoved,     // the record's move is finished: the source is gone
  kStillPending,    // the record stays: the source must not be moved now
};

// Resolves the record of source. src: the source, locked and still named by
// its path, or -1 when the source does not exist.
Resolution Resolve(const std::string& source, int src) {
  std::string text;
  const IntentRead state = ReadIntent(FileMoveIntentPath(source), &text);
  if (state != kIntentRead) return state == kIntentMissing ? kNothingPending : kStillPending;
  Intent in;
  FileId src_id;
  uint64_t src_len = 0;
  // A record that cannot be trusted, or whose source is gone or was
  // replaced since, leaves nothing to undo: the copy never began, or the
  // source was removed after a whole copy.
  if (!Parse(text, source, &in) || src < 0 || !Identify(src, &src_id, &src_len) ||
      !(src_id == in.source_id)) {
    DropIntent(source);
    return kNothingPending;
  }

  Fd dst(OpenFile(in.target, O_RDWR));
  if (!dst.ok()) {
    // A target that is gone or no file holds no region; one that cannot be
    // opened now may, so the record waits.
    if (errno != ENOENT && errno != ENOTDIR && errno != EISDIR) return kStillPending;
    DropIntent(source);
    return kNothingPending;
  }
  AppendLock dst_lock(dst.get());
  FileId dst_id;
  uint64_t dst_len = 0;
  if (!Identify(dst.get(), &dst_id, &dst_len)) return kStillPending;
  const uint64_t region_end = in.target_length + in.source_length;
  // No region (never grown, or cut back) or a source that shrank: nothing of ours to touch.
  if (!(dst_id == in.target_id) || dst_len < region_end || src_len < in.source_length) {
    DropIntent(source);
    return kNothingPending;
  }
  uint64_t copied = 0;
  const RegionState region =
      InspectRegion(src, dst.get(), in.target_length, in.source_length, &copied);
  if (region == kRegionUnreadable) return kStillPending;
  if (region == kRegionForeign) {
    DropIntent(source);
    return kNothingPending;
  }
  const bool whole = src_len == in.source_length;
  if (region == kRegionComplete && whole) {
    return FinishRemoval(source) ? kSourceMoved : kStillPending;
  }
  if (dst_len == region_end) {
    // Nothing behind the region: cut it off; the source moves again whole.
    if (ftruncate(dst.get(), static_cast<off_t>(in.target_length)) != 0) return kStillPending;
    DropIntent(source);
    return kNothingPending;
  }
  // Another writer appended behind the region: finish the copy in place.
  if (!CopyRegion(src, copied, in.source_length, dst.get(), in.target_length, false) ||
      fdatasync(dst.get()) != 0) {
    return kStillPending;
  }
  if (whole) return FinishRemoval(source) ? kSourceMoved : kStillPending;
  // The source grew since (another process wrote to it): it stays, and its
  // first bytes will stand twice in the target rather than be lost.
  DropIntent(source);
  return kNothingPending;
}

// The source, opened and locked against other moves and appends to it.
class LockedSource {
 public:
  explicit LockedSource(const std::string& path)
      : fd_(OpenFile(path, O_RDONLY)),
        missing_(!fd_.ok() && errno == ENOENT),
        lock_(fd_.get()),
        named_(fd_.ok() && StillNamed(path, fd_.get())) {}
  // -1 when it is missing or was moved or replaced while the lock was awaited.
  int fd() const { return named_ ? fd_.get() : -1; }
  bool missing() const { return missing_; }

 private:
  Fd fd_;
  bool missing_;
  AppendLock lock_;
  bool named_;
};

}  // namespace

std::string FileMoveIntentPath(const std::string& source) { return source + kIntentSuffix; }

bool MoveFileInto(const std::string& source, const std::string& target) {
  if (source == target) return false;
  LockedSource locked(source);
  const int src = locked.fd();
  if (src < 0) {
    if (locked.missing()) Resolve(source, -1);  // drops a record the source outlived
    return false;
  }

  const Resolution earlier = Resolve(source, src);
  if (earlier == kSourceMoved) return true;
  if (earlier == kStillPending) return false;

  FileId src_id;
  uint64_t src_len = 0;
  if (!Identify(src, &src_id, &src_len)) return false;
  if (src_len == 0) return unlink(source.c_str()) == 0;

  Fd dst(OpenFile(target, O_WRONLY | O_CREAT, 0666));
  if (!dst.ok()) return false;
  // The copy is one piece of the target, which other appenders may share.
  AppendLock dst_lock(dst.get());
  Intent in;
  in.source = source;
  in.target = target;
  in.source_length = src_len;
  in.source_id = src_id;
  if (!Identify(dst.get(), &in.target_id, &in.target_length) || !WriteIntent(in)) return false;
  AppenderCrashSeamPoint(kCrashMoveIntentWritten);

  const off_t before = static_cast<off_t>(in.target_length);
  const bool copied = ftruncate(dst.get(), before + static_cast<off_t>(src_len)) == 0 &&
                      CopyRegion(src, 0, src_len, dst.get(), in.target_length, true) &&
                      fdatasync(dst.get()) == 0;
  if (!copied) {
    // Still under the lock: nothing lies behind the region.
    if (ftruncate(dst.get(), before) == 0) DropIntent(source);
    return false;
  }
  AppenderCrashSeamPoint(kCrashMoveCopied);
  // A source that cannot be removed keeps its record: the next move removes
  // it then, without copying it again.
  return FinishRemoval(source);
}

void RecoverFileMove(const std::string& source) {
  if (!FsExists(FileMoveIntentPath(source))) return;
  LockedSource locked(source);
  const int src = locked.fd();
  if (src >= 0 || locked.missing()) Resolve(source, src);
}

void RecoverFileMoves(const std::string& dir, const std::string& prefix) {
  if (dir.empty() || !FsIsDirectory(dir)) return;
  const size_t suffix_len = strlen(kIntentSuffix);
  for (const FsEntry& entry : FsListDirectory(dir)) {
    if (!StartsWith(entry.name, prefix) || !EndsWith(entry.name, kIntentSuffix)) continue;
    RecoverFileMove(entry.path.substr(0, entry.path.size() - suffix_len));
  }
}
