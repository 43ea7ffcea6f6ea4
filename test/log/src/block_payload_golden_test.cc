// The bytes that reach the log, pinned. With fixed timestamps, ids and time
// zone and no key, a fixed sequence of records (all levels, short and long
// lines, a null body, a record without a header) gives block payloads whose
// length and SHA-256 are kept in golden/block_payloads.txt, with the first,
// short block of each compressor in full. They are made once through the
// block buffers directly and once through the appender's write path (records
// through Write, blocks out with FlushSync, read back from the log file);
// both must match, so a change to the formatter, the compressors' setup or
// the block buffers that alters a single byte is caught.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdint.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/autobuffer.h"
#include "comm/ptrbuffer.h"
#include "log/src/log_formater.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/vantrel_log_config.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/scoped_time_zone.h"
#include "tools/vexa/hex_bytes.h"

namespace vantrel_test {
namespace {

constexpr size_t kLineArea = 16384;
constexpr int kRecordCount = 1000;
// Each block ends after the record of this index; the first is short.
constexpr int kBlockEnds[] = {5, 400, 800, kRecordCount};
constexpr size_t kBlockCount = sizeof(kBlockEnds) / sizeof(kBlockEnds[0]);
// A block is kept in full up to this payload size.
constexpr size_t kFullPayloadLimit = 1024;
// Appends without a writer thread: records collect until FlushSync.

struct Compressor {
  const char* name;
  int mode;
  int level;
};
const Compressor kCompressors[] = {
    {"deflate", kZlib, 6},
    {"zstd-3", kZstd, 3},
    {"zstd-6", kZstd, 6},
};

// One record of the fixed sequence.
struct GoldenRecord {
  VantrelLoggerInfo_t info{};
  bool has_info = true;
  bool has_body = true;
  std::string body;
};

// Records made from a fixed xorshift sequence.
class RecordSequence {
 public:
  RecordSequence() {
    static const char* const kTags[] = {"net", "SettingsActivity", "db", ""};
    static const char* const kFiles[] = {"/src/app/net/conn.cc", "C:\\src\\ui\\view.cc",
                                         "main.cc", "/src/app/db/"};
    static const char* const kFuncs[] = {"Open", "OnSyncFinished", "Query", "operator()"};
    static const char* const kWords[] = {"user",  "opened", "page",  "sync",    "finished",
                                         "items", "cache",  "ratio", "retried", "socket",
                                         "bytes", "in",     "ms",    "the",     "of"};
    int64_t millis = 1709600826LL * 1000 + 42;  // 2024-03-05 01:07:06.042 UTC
    for (int i = 0; i < kRecordCount; ++i) {
      GoldenRecord r;
      VantrelLoggerInfo_t& info = r.info;
      info.level = static_cast<VantrelLogLevel>(Next() % 6);
      info.tag = kTags[Next() % 4];
      info.filename = kFiles[Next() % 4];
      info.funcname = kFuncs[Next() % 4];
      info.line = static_cast<int>(10 + Next() % 900);
      millis += Next() % 400;  // A new second every few records.
      info.timestamp.tv_sec = static_cast<time_t>(millis / 1000);
      info.timestamp.tv_usec = static_cast<suseconds_t>(millis % 1000 * 1000 + Next() % 1000);
      info.pid = 4242;
      info.tid = Next() % 3 == 0 ? 4242 : 4250 + static_cast<int>(Next() % 3);
      info.maintid = 4242;

      size_t length = 20 + Next() % 240;
      if (Next() % 50 == 0) length = 3000 + Next() % 9000;  // a long line
      if (i % 250 == 7) length = 20000;                     // cut by the formatter
      while (r.body.size() < length) {
        r.body += kWords[Next() % 15];
        r.body += Next() % 4 == 0 ? " " + std::to_string(Next() % 100000) + " " : " ";
      }
      r.body.resize(length);
      switch (i) {
        case 2: r.has_body = false; break;            // the error text, letter F
        case 3: r.has_info = false; break;            // body and newline alone
        case 4: r.body += "\n"; break;                // no second newline
        case 9: r.body.clear(); break;                // an empty body
        case 11: info.timestamp.tv_sec = 0; break;    // no time text
        case 12: info.level = static_cast<VantrelLogLevel>(9); break;  // no letter of its own
      }
      records_.push_back(r);
    }
  }
  const std::vector<GoldenRecord>& records() const { return records_; }

 private:
  uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }

  uint32_t x_ = 0x6C8E9CF5u;
  std::vector<GoldenRecord> records_;
};

const std::vector<GoldenRecord>& Records() {
  static const RecordSequence sequence;
  return sequence.records();
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return BytesToHex(digest, size);
}

// The golden line of one payload: "<compressor> <block> <length> <sha256> [<hex>]".
std::string GoldenLine(const std::string& compressor, size_t block, const std::string& payload) {
  std::string line = compressor + " " + std::to_string(block) + " " +
                     std::to_string(payload.size()) + " " + Sha256Hex(payload);
  if (payload.size() <= kFullPayloadLimit) {
    line += " " + BytesToHex(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  }
  return line;
}

// "<compressor> <block>" -> the whole golden line.
std::map<std::string, std::string> GoldenLines() {
  std::map<std::string, std::string> lines;
  std::ifstream in(VANTREL_TEST_GOLDEN_DIR "/block_payloads.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string compressor, block;
    fields >> compressor >> block;
    lines[compressor + " " + block] = line;
  }
  return lines;
}

// Compares the payloads of one compressor with the golden lines.
void ExpectGolden(const Compressor& c, const std::vector<std::string>& payloads,
                  const std::string& path) {
  static const std::map<std::string, std::string> golden = GoldenLines();
  ASSERT_EQ(payloads.size(), kBlockCount) << c.name << " through " << path;
  for (size_t b = 0; b < payloads.size(); ++b) {
    const std::string key = std::string(c.name) + " " + std::to_string(b);
    auto it = golden.find(key);
    const std::string actual = GoldenLine(c.name, b, payloads[b]);
    if (it == golden.end()) {
      ADD_FAILURE() << "no golden line for " << key << "; made:\n" << actual;
      continue;
    }
    EXPECT_EQ(it->second, actual) << key << " through " << path;
  }
}

// The line as both write paths format it: into a zero-filled area.
size_t FormatLine(const GoldenRecord& r, char* area) {
  memset(area, 0, kLineArea);
  PtrBuffer line(area, 0, kLineArea);
  log_formater(r.has_info ? &r.info : nullptr, r.has_body ? r.body.c_str() : nullptr, line);
  return line.Length();
}

std::string PayloadOf(const AutoBuffer& block) {
  if (block.Length() < 74) return std::string();
  const char* b = static_cast<const char*>(block.Ptr());
  return std::string(b + 73, block.Length() - 74);
}

std::unique_ptr<LogBaseBuffer> MakeBuffer(const Compressor& c, char* region) {
  if (c.mode == kZstd) {
    return std::make_unique<LogZstdBuffer>(region, BUFFER_BLOCK_LENTH, true, "", c.level);
  }
  return std::make_unique<LogZlibBuffer>(region, BUFFER_BLOCK_LENTH, true, "");
}

uint32_t Le32(const char* p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Payloads of the asynchronous blocks (magic 7, 9, 12 or 13) of the log
// files in dir, in file order.
std::vector<std::string> AsyncPayloads(const std::string& dir) {
  std::vector<std::string> payloads;
  for (const std::string& path : LogFilePaths(dir)) {
    const std::string bytes = ReadFile(path);
    size_t at = 0;
    while (bytes.size() - at >= 74) {
      const uint8_t magic = static_cast<uint8_t>(bytes[at]);
      const uint32_t length = Le32(&bytes[at + 5]);
      if (length > bytes.size() - at - 74) break;
      if (magic == 7 || magic == 9 || magic == 12 || magic == 13) {
        payloads.push_back(bytes.substr(at + 73, length));
      }
      at += 74 + length;
    }
  }
  return payloads;
}

class BlockPayloadGolden : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"XST-8"};
};

TEST_F(BlockPayloadGolden, BlockBuffersGiveThePinnedPayloads) {
  std::vector<char> area(kLineArea);
  for (const Compressor& c : kCompressors) {
    std::vector<char> region(BUFFER_BLOCK_LENTH, 0);
    std::unique_ptr<LogBaseBuffer> buffer = MakeBuffer(c, region.data());
    std::vector<std::string> payloads;
    int next = 0;
    for (int end : kBlockEnds) {
      for (; next < end; ++next) {
        size_t length = FormatLine(Records()[next], area.data());
        ASSERT_TRUE(buffer->Write(area.data(), length)) << c.name << " record " << next;
      }
      AutoBuffer out(128);
      buffer->Flush(out);
      payloads.push_back(PayloadOf(out));
    }
    ExpectGolden(c, payloads, "the block buffer");
  }
}

TEST_F(BlockPayloadGolden, AppenderWritePathGivesThePinnedPayloads) {
  for (const Compressor& c : kCompressors) {
    AppenderLogDirs dirs;
    VantrelLogConfig config = dirs.Config(kCollectOnly);
    config.compressmode = c.mode;
    config.compresslevel = c.level;
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    appender->FlushSync();  // the opening lines go out in a block of their own
    const size_t before = AsyncPayloads(dirs.log_dir()).size();

    int next = 0;
    for (int end : kBlockEnds) {
      for (; next < end; ++next) {
        const GoldenRecord& r = Records()[next];
        appender->Write(r.has_info ? &r.info : nullptr, r.has_body ? r.body.c_str() : nullptr);
      }
      appender->FlushSync();
    }
    std::vector<std::string> payloads = AsyncPayloads(dirs.log_dir());
    VantrelLoggerAppender::Release(appender);
    ASSERT_GE(payloads.size(), before);
    ExpectGolden(c, std::vector<std::string>(payloads.begin() + before, payloads.end()),
                 "the appender");
  }
}

}  // namespace
}  // namespace vantrel_test
