// Dumps: raw memory into a dated dump file beside the logs, and memory
// rendered as hex rows. The returned texts are per thread.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "comm/assert_report.h"
#include "log/src/appender_dump_rows.h"
#include "log/src/appender_fs.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

thread_local std::string tls_dump_text;
thread_local std::string tls_memory_dump_text;

const size_t kDumpRowBytes = 16;
const size_t kDumpMaxRows = 32;
const size_t kMemoryDumpRowBytes = 32;
const size_t kMemoryDumpMaxText = 4096;

// Restores errno when the call ends, whichever way it ends.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

}  // namespace

void AppendDumpRow(std::string& text, const unsigned char* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
    text += ' ';
  }
  text += '\n';
  for (size_t i = 0; i < count; ++i) {
    text += (bytes[i] >= 0x21 && bytes[i] <= 0x7e) ? static_cast<char>(bytes[i]) : ' ';
    text += "  ";
  }
  text += '\n';
}

const char* VantrelLoggerAppender::Dump(const void* buffer, unsigned long len) {
  if (!buffer || len == 0 || config_.logdir.empty()) return "";
  ErrnoKeeper keep_errno;
  tls_dump_text.clear();

  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t sec = tv.tv_sec;
  tm local = {};
  localtime_r(&sec, &local);

  char date[64] = {0};
  snprintf(date, sizeof(date), "%d%02d%02d", 1900 + local.tm_year, 1 + local.tm_mon,
           local.tm_mday);
  std::string path = config_.logdir + "/" + date + "/";
  if (!FsExists(path)) FsCreateDirectory(path);

  char name[128] = {0};
  snprintf(name, sizeof(name), "%d%02d%02d%02d%02d%02d_%lu.dump", 1900 + local.tm_year,
           1 + local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, len);
  path += name;

  FILE* fileid = fopen(path.c_str(), "wb");
  if (!fileid) {
    int err = errno;
    AssertFailedFormat("log/src/zet_vantrel_appender", 975, "Dump", "nullptr != fileid",
                       "%s, errno:(%d, %s)", path.c_str(), err, strerror(err));
    return "";
  }
  if (fwrite(buffer, len, 1, fileid) != 1) {
    // A short dump file still gets its text; the caller sees the rows.
  }
  fclose(fileid);

  tls_dump_text += "\n dump file to ";
  tls_dump_text += path;
  tls_dump_text += " :\n";

  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  unsigned long offset = 0;
  for (size_t rows = 0; offset < len && rows < kDumpMaxRows; ++rows) {
    size_t count = std::min<unsigned long>(kDumpRowBytes, len - offset);
    AppendDumpRow(tls_dump_text, bytes + offset, count);
    offset += count;
  }
  return tls_dump_text.c_str();
}

const char* zet_vantrel_memory_dump(const void* buffer, unsigned long len) {
  if (!buffer || len == 0) return "";
  ErrnoKeeper keep_errno;

  std::string& text = tls_memory_dump_text;
  text.clear();
  text += "\n";
  text += std::to_string(len);
  text += " bytes:\n";

  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  unsigned long offset = 0;
  while (offset < len) {
    if (text.size() >= kMemoryDumpMaxText) break;
    size_t count = std::min<unsigned long>(kMemoryDumpRowBytes, len - offset);
    while (count > 0 && 6 * count + 1 >= kMemoryDumpMaxText - text.size()) --count;
    if (count == 0) break;
    AppendDumpRow(text, bytes + offset, count);
    offset += count;
  }
  return text.c_str();
}
