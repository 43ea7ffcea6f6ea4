// Opens an appender over an arbitrary cache file, as a crashed or damaged
// earlier run may leave behind, writes a record, closes and releases it.
// Whatever the file held: a file shorter than a block is extended with
// zeros, the left-over block the buffer recognises lands verbatim in the log
// file between the two takeover notices, every block the appender itself
// wrote decodes, the record is there, and the close clears the block's bytes
// of the cache file and nothing else (nothing is ever cut off the file).
//
// Input: one byte of choices (compressor, mode, cache directory, file size),
// for a longer-than-a-block file eight bytes choosing the extra length,
// then the file.
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "comm/autobuffer.h"
#include "log/src/appender_append_guard.h"
#include "log/src/appender_block_evidence.h"
#include "log/src/appender_housekeeping_delay.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/zet_vantrel_appender.h"
#include "test/support/appender_test_access.h"
#include "test/support/temp_dir.h"
#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

constexpr size_t kBlockSize = BUFFER_BLOCK_LENTH;
// The block buffer's part of the memory; the evidence of appends lies behind it.
constexpr size_t kRegionSize = BUFFER_BLOCK_LENTH - kBlockEvidenceSize;
constexpr size_t kFraming = 73 + 1;  // block header and tail
const char kRecord[] = "a record after the take-over";
const char kBeginNotice[] = "~~~~~ begin of mmap ~~~~~\n";
const char kEndNotice[] = "~~~~~ end of mmap ~~~~~";

struct Choices {
  bool zstd;
  bool async;
  bool with_cache;
  std::string file;  // the cache file's bytes before the open
};

Choices Choose(FuzzInput& in) {
  const uint8_t flags = in.Integral<uint8_t>();
  Choices c;
  c.zstd = (flags & 1) != 0;
  c.async = ((flags >> 1) & 3) == 3;  // one input in four runs the writer thread
  c.with_cache = (flags & 8) != 0;
  const int size_kind = (flags >> 4) & 7;
  size_t size = kBlockSize;
  if (size_kind == 1) size = kBlockSize + in.Range(1, 4096);
  c.file = in.Rest();
  // Kind 0 keeps the input's own length (empty, short, or whatever it is).
  if (size_kind != 0) c.file.resize(size, '\0');
  return c;
}

// What the appender must take over: the region's left-over block as the
// block buffer finds and closes it, in the file's first bytes before the
// evidence area (a shorter file extended with zeros), after the repair of an
// append that a guard's mark says was cut short. (An input whose evidence
// area says that block was appended already is too rare to meet.)
std::string ExpectedTakeover(const Choices& c) {
  std::unique_ptr<char[]> region(new char[kRegionSize]());
  memcpy(region.get(), c.file.data(), std::min(kRegionSize, c.file.size()));
  RepairInterruptedAppend(region.get(), kRegionSize);
  std::unique_ptr<LogBaseBuffer> buffer;
  if (c.zstd) {
    buffer.reset(new LogZstdBuffer(region.get(), kRegionSize, true, "", 6));
  } else {
    buffer.reset(new LogZlibBuffer(region.get(), kRegionSize, true, ""));
  }
  AutoBuffer previous(128);
  buffer->Flush(previous);
  return std::string(static_cast<const char*>(previous.Ptr(0)), previous.Length());
}

std::string ReadAll(const std::string& path) { return vantrel_test::ReadFile(path); }

// Every ".vexa" file of dir, in name order (a day change splits the output).
std::string LogBytes(const std::string& dir) {
  std::string bytes;
  for (const std::string& name : vantrel_test::ListNames(dir)) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vexa") == 0) {
      bytes += ReadAll(dir + "/" + name);
    }
  }
  return bytes;
}

void CheckOwnBlocks(const std::string& bytes, bool after_takeover) {
  VexaDecodeResult own = VexaDecoder().Decode(bytes.data(), bytes.size());
  if (!own.ok()) fprintf(stderr, "own blocks: %s\n", own.error.c_str());
  FUZZ_CHECK(own.ok());
  const std::string text = own.Text();
  if (after_takeover) FUZZ_CHECK(text.compare(0, strlen(kEndNotice), kEndNotice) == 0);
  FUZZ_CHECK(text.find(kBeginNotice) == std::string::npos);
  const size_t opening = text.find("^^^^^^^^^^");
  const size_t record = text.find(kRecord);
  const size_t closing = text.find("$$$$$$$$$$");
  FUZZ_CHECK(opening != std::string::npos);
  FUZZ_CHECK(record != std::string::npos && record > opening);
  FUZZ_CHECK(closing != std::string::npos && closing > record);
}

void CheckLog(const std::string& bytes, const std::string& takeover) {
  if (takeover.empty()) {
    CheckOwnBlocks(bytes, false);
    return;
  }
  // The begin notice, the left-over block as it was found, then own blocks.
  const size_t begin_block = kFraming + strlen(kBeginNotice);
  FUZZ_CHECK(bytes.size() > begin_block + takeover.size());
  VexaDecodeResult begin = VexaDecoder().Decode(bytes.data(), begin_block);
  FUZZ_CHECK(begin.ok() && begin.Text() == kBeginNotice);
  FUZZ_CHECK(bytes.compare(begin_block, takeover.size(), takeover) == 0);
  CheckOwnBlocks(bytes.substr(begin_block + takeover.size()), true);
}

void CheckCacheFileAfterClose(const std::string& before, const std::string& after) {
  FUZZ_CHECK(after.size() == std::max(before.size(), kBlockSize));
  FUZZ_CHECK(std::all_of(after.begin(), after.begin() + kBlockSize,
                         [](char b) { return b == '\0'; }));
  if (before.size() > kBlockSize) {
    FUZZ_CHECK(after.compare(kBlockSize, std::string::npos, before, kBlockSize,
                             std::string::npos) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each open starts housekeeping tasks; run them at once instead of minutes
  // later, so no sleeping threads pile up across inputs.
  SetAppenderHousekeepingDelayForTest(0);

  FuzzInput in(data, size);
  const Choices c = Choose(in);
  const std::string takeover = ExpectedTakeover(c);

  vantrel_test::TempDir root;
  const std::string log_dir = root.File("log");
  const std::string cache_dir = c.with_cache ? root.File("cache") : "";
  const std::string cache_file = (c.with_cache ? cache_dir : log_dir) + "/fz.mmap3";
  mkdir(log_dir.c_str(), 0700);
  if (c.with_cache) mkdir(cache_dir.c_str(), 0700);
  vantrel_test::WriteFileBytes(cache_file, c.file);

  VantrelLogConfig config;
  config.mode = c.async ? kAppenderAsync : kAppenderSync;
  config.logdir = log_dir;
  config.nameprefix = "fz";
  config.compressmode = c.zstd ? kZstd : kZlib;
  config.cachedir = cache_dir;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);

  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  info.tag = "fuzz";
  info.filename = "appender_cache_file_fuzz.cc";
  info.funcname = "LLVMFuzzerTestOneInput";
  info.line = 1;
  gettimeofday(&info.timestamp, nullptr);
  appender->Write(&info, kRecord);

  // Let the housekeeping end before the release, so the appender is freed
  // here and the directories are gone before the next input.
  while (AppenderTestAccess::PendingTasks(*appender) > 0) usleep(100);
  VantrelLoggerAppender::Release(appender);

  CheckLog(LogBytes(log_dir), takeover);
  CheckCacheFileAfterClose(c.file, ReadAll(cache_file));
  return 0;
}
