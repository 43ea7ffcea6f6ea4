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
#include "log/src/errno_keeper.h"
#include "log/src/thread_text.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

// The texts handed back, one per thread; null once the thread's
// thread-locals are gone (the main thread in an exit handler).
struct DumpTextTag {};
// A tag of its own keeps this text apart from Dump's, so a memory dump leaves the thread's last
// Dump result intact.
struct MemoryDumpTextTag {};
std::string* tls_dump_text() { return ThreadText<DumpTextTag>::Get(); }
std::string* tls_memory_dump_text() { return ThreadText<MemoryDumpTextTag>::Get(); }

const size_t kDumpRowBytes = 16;
const size_t kDumpMaxRows = 32;
const size_t kMemoryDumpRowBytes = 32;
const size_t kMemoryDumpMaxText = 4096;

}  // namespace

// Appends to text without clearing it. Both lines spend three columns on each byte, so a character
// stands under its hex pair: 0x41 gives "41 " above "A  ".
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

// The file is given the whole buffer, the text at most 32 rows of 16, the first 512 bytes. The
// returned pointer holds until this thread's next Dump, which rewrites the same string. An empty
// string also reports a file that cannot be opened.
const char* VantrelLoggerAppender::Dump(const void* buffer, unsigned long len) {
  if (!buffer || len == 0 || config_.logdir.empty()) return "";
  std::string* text = tls_dump_text();
  if (text == nullptr) return "";
  ErrnoKeeper keep_errno;
  text->clear();

  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t sec = tv.tv_sec;
  // One broken-down time serves both the directory and the file name, so they carry the same day
  // even when midnight passes meanwhile.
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
    // Saved at once, since the calls that build the report may change errno.
    int err = errno;
    AssertFailedFormat("log/src/zet_vantrel_appender", 975, "Dump", "nullptr != fileid",
                       "%s, errno:(%d, %s)", path.c_str(), err, strerror(err));
    return "";
  }
  if (fwrite(buffer, len, 1, fileid) != 1) {
    // A short dump file still gets its text; the caller sees the rows.
  }
  fclose(fileid);

  *text += "\n dump file to ";
  *text += path;
  *text += " :\n";

  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  unsigned long offset = 0;
  for (size_t rows = 0; offset < len && rows < kDumpMaxRows; ++rows) {
    size_t count = std::min<unsigned long>(kDumpRowBytes, len - offset);
    AppendDumpRow(*text, bytes + offset, count);
    offset += count;
  }
  return text->c_str();
}

const char* zet_vantrel_memory_dump(const void* buffer, unsigned long len) {
  if (!buffer || len == 0) return "";
  std::string* storage = tls_memory_dump_text();
  if (storage == nullptr) return "";
  ErrnoKeeper keep_errno;

  std::string& text = *storage;
  text.clear();
  text += "\n";
  text += std::to_string(len);
  text += " bytes:\n";

  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  unsigned long offset = 0;
  while (offset < len) {
    if (text.size() >= kMemoryDumpMaxText) break;
    // A row shrinks until its 6 * count + 2 characters fit the room left, so the text never
    // exceeds 4096. For len 1000 the heading takes 13 characters and 21 full rows of 194 bring it
    // to 4087; the 9 left hold a one-byte row, and the dump ends after 673 bytes.
    size_t count = std::min<unsigned long>(kMemoryDumpRowBytes, len - offset);
    while (count > 0 && 6 * count + 1 >= kMemoryDumpMaxText - text.size()) --count;
    // Not even a one-byte row of 8 characters fits; going on would append two bare line feeds.
    if (count == 0) break;
    AppendDumpRow(text, bytes + offset, count);
    offset += count;
  }
  return text.c_str();
}
