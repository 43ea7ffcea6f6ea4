// Real log files, written by the appender in each kind (deflate or zstd,
// with or without a server key, and the synchronous mode's plain blocks),
// damaged the ways files are damaged: a stray byte after every block, the
// tail byte of every third block broken, a torn block after every block.
// Every record of an intact block must be read back, whatever lies beside
// it; the records of a block with a broken tail are the only ones lost.
#include <stdio.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/zet_vantrel_appender.h"
#include "support/appender_combo.h"
#include "support/appender_log_dirs.h"
#include "support/test_record.h"
#include "tools/vexa/vexa_decoder.h"

namespace vantrel_test {
namespace {

constexpr int kRecords = 6000;
constexpr int kRecordsPerBlock = 300;

struct Kind {
  Combo combo;
  VantrelAppenderMode mode;
};

// The bytes of the log file that an appender of the kind writes with the
// records "<tag>N# ...", N from 0 (a tag no other text holds), a block per kRecordsPerBlock records.
std::string RealFile(const Kind& kind, const std::string& tag) {
  AppenderLogDirs dirs;
  const VantrelAppenderMode mode = kind.mode == kAppenderSync ? kAppenderSync : kCollectOnly;
  VantrelLoggerAppender* appender =
      VantrelLoggerAppender::NewInstance(ComboConfig(dirs, kind.combo, mode));
  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "file", "recovery_test.cc", "Write");
  for (int i = 0; i < kRecords; ++i) {
    const std::string text = tag + std::to_string(i) + "# a record of the recovery test, " +
                             std::to_string(i * 7919 % 1000) + " words long, checksum " +
                             std::to_string((i * 2654435761u) ^ 0x5bd1e995u);
    appender->Write(&info, text.c_str());
    if (i % kRecordsPerBlock == kRecordsPerBlock - 1) appender->FlushSync();
  }
  VantrelLoggerAppender::Release(appender);
  std::string bytes;
  for (const std::string& path : LogFilePaths(dirs.log_dir())) {
    std::string file, error;
    EXPECT_TRUE(ReadFileBytes(path, &file, &error)) << error;
    bytes += file;
  }
  return bytes;
}

std::set<int> Recovered(const std::string& text, const std::string& tag) {
  std::set<int> ids;
  for (const auto& found : CountMarkedRecords(text, tag)) ids.insert(found.first);
  return ids;
}

struct Damaged {
  std::string bytes;
  std::set<int> lost;  // Records of blocks the damage broke.
};

// The file's blocks again, each followed by what damage(i, block) gives,
// or broken itself when damage says so.
using Mutation = Damaged (*)(const std::vector<VexaBlock>& blocks, const std::string& file,
                             const std::vector<std::string>& torn);

Damaged StrayBytes(const std::vector<VexaBlock>& blocks, const std::string& file,
                   const std::vector<std::string>&) {
  Damaged d;
  for (const VexaBlock& b : blocks) d.bytes += file.substr(b.offset, b.size()) + "\xee";
  return d;
}

Damaged BrokenTails(const std::vector<VexaBlock>& blocks, const std::string& file,
                    const std::vector<std::string>&) {
  Damaged d;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string block = file.substr(blocks[i].offset, blocks[i].size());
    if (i % 3 == 1) {
      block.back() = 1;
      const std::set<int> ids = Recovered(blocks[i].text, "id=");
      d.lost.insert(ids.begin(), ids.end());
    }
    d.bytes += block;
  }
  return d;
}

// After every block the start of a block of another file, cut at a quarter,
// a half or three quarters of its payload: its length claims more than is
// there, so it reaches over the blocks behind it.
Damaged TornBlocks(const std::vector<VexaBlock>& blocks, const std::string& file,
                   const std::vector<std::string>& torn) {
  Damaged d;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string& other = torn[i % torn.size()];
    d.bytes += file.substr(blocks[i].offset, blocks[i].size());
    d.bytes += other.substr(0, 73 + (other.size() - 74) * (1 + i % 3) / 4);
  }
  return d;
}

TEST(VexaDecoderRecovery, EveryIntactBlockOfARealFileIsReadBesideDamage) {
  const Kind kKinds[] = {
      {{"deflate", kZlib, false}, kAppenderAsync},
      {{"deflate with a key", kZlib, true}, kAppenderAsync},
      {{"zstd", kZstd, false}, kAppenderAsync},
      {{"zstd with a key", kZstd, true}, kAppenderAsync},
      {{"synchronous, zstd with a key", kZstd, true}, kAppenderSync},
  };
  const struct {
    const char* name;
    Mutation mutation;
  } kDamage[] = {
      {"a stray byte after every block", StrayBytes},
      {"the tail byte of every third block broken", BrokenTails},
      {"a torn block after every block", TornBlocks},
  };
  for (const Kind& kind : kKinds) {
    const std::string file = RealFile(kind, "id=");
    const VexaDecoder decoder(DecodeKey(kind.combo));
    const VexaDecodeResult whole = decoder.Decode(file.data(), file.size());
    ASSERT_TRUE(whole.ok()) << kind.combo.name << ": " << whole.error;
    ASSERT_EQ(Recovered(whole.Text(), "id=").size(), static_cast<size_t>(kRecords));
    std::vector<std::string> torn;
    const std::string other = RealFile(kind, "cut=");
    for (const VexaBlock& b : decoder.Decode(other.data(), other.size()).blocks) {
      if (b.length >= 8) torn.push_back(other.substr(b.offset, b.size()));
    }
    ASSERT_FALSE(torn.empty());

    for (const auto& damage : kDamage) {
      const Damaged damaged = damage.mutation(whole.blocks, file, torn);
      const VexaDecodeResult read = decoder.Decode(damaged.bytes.data(), damaged.bytes.size());
      const std::set<int> recovered = Recovered(read.Text(), "id=");
      std::cout << kind.combo.name << ", " << damage.name << ": " << recovered.size() << " of "
                << kRecords << " records read, " << kRecords - damaged.lost.size()
                << " in intact blocks\n";
      EXPECT_EQ(recovered.size(), kRecords - damaged.lost.size())
          << kind.combo.name << ", " << damage.name;
      for (int id : damaged.lost) EXPECT_EQ(recovered.count(id), 0u) << id;
      EXPECT_FALSE(read.ok());
    }
  }
}

}  // namespace
}  // namespace vantrel_test
