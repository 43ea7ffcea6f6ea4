// The takeover at open: a block that a previous run left in the cache file
// goes into today's file between the begin and end markers and is cleared
// only then. A run killed after appending a block and before clearing it
// leaves the same bytes at the end of one of the day's files: such a block is
// only cleared, so no record is written twice. A block whose last encrypted
// append was cut short is first put back as it was before that append.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "log/src/appender_append_guard.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

// Room behind a block for the end marker a killed takeover wrote after it.
constexpr size_t kMarkerSlack = 1024;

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

// True when the last len + slack bytes of the file hold the len bytes.
bool TailHolds(const std::string& path, const char* bytes, size_t len, size_t slack) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  struct stat st;
  if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= len) {
    const size_t window = std::min(static_cast<size_t>(st.st_size), len + slack);
    std::unique_ptr<char[]> tail(new (std::nothrow) char[window]);
    if (tail && ReadAt(fd, tail.get(), window, st.st_size - static_cast<off_t>(window))) {
      found = memmem(tail.get(), window, bytes, len) != nullptr;
    }
  }
  close(fd);
  return found;
}

}  // namespace

bool VantrelLoggerAppender::__BlockAlreadyInFile(const char* block, size_t len) {
  // Today's and yesterday's files (a kill just before midnight), in the log
  // and the cache directory, whatever their index.
  std::vector<std::string> paths;
  for (int days_back = 0; days_back <= 1; ++days_back) {
    GetfilepathFromTimespan(days_back, config_.nameprefix.c_str(), paths);
  }
  for (const std::string& path : paths) {
    if (TailHolds(path, block, len, kMarkerSlack)) return true;
  }
  return false;
}

void VantrelLoggerAppender::__TakeOverPreviousBlock(const char* mark) {
  PtrBuffer& data = buffer_->Data();
  // A kill inside an encrypted append: the block as it was before that line.
  RepairInterruptedAppend(static_cast<char*>(data.Ptr()), data.MaxLength());
  const char* region = static_cast<const char*>(data.Ptr());
  if (LogCrypt::GetLogLength(region, data.Length()) != 0) {
    // The block as the killed run left it: closed in place, or still open,
    // where its tail position holds a zero like the tail.
    const size_t found_len = data.Length() + LogCrypt::TailLength();
    if (!__BlockAlreadyInFile(region, found_len)) {
      buffer_->CloseBlock();
      AppenderCrashSeamPoint(kCrashTakeoverClosed);
      WriteTips2File("~~~~~ begin of mmap ~~~~~\n");
      __Log2FileLocked(data.Ptr(), data.Length(), false);
      AppenderCrashSeamPoint(kCrashTakeoverAppended);
      WriteTips2File("~~~~~ end of mmap ~~~~~%s\n", mark);
      AppenderCrashSeamPoint(kCrashTakeoverDone);
    }
  }
  __ClearBlock();
}
