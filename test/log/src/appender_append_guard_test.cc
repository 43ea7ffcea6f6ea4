// The guard around one encrypted append and the repair at the next open. An
// append stopped after it encrypted the previous append's plain bytes in
// place but before the header's length grew leaves a block that does not
// decode; the repair puts the block back as it was before that append. The
// states are made from real appends of a keyed block buffer, with the kill
// stood in for by a copy of the memory taken where it would have struck.
#include "log/src/appender_append_guard.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"

#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/vantrel_log_config.h"
#include "support/server_key.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_test::ServerKey;
using vantrel_test::operator<<;

constexpr size_t kRegionSize = 153600;
constexpr size_t kHeader = 73;

std::unique_ptr<LogBaseBuffer> KeyedBuffer(char* region, int compressmode, bool keyed) {
  const std::string key = keyed ? ServerKey().PublicHex() : "";
  if (compressmode == kZstd) {
    return std::unique_ptr<LogBaseBuffer>(new LogZstdBuffer(region, kRegionSize, true, key.c_str(), 3));
  }
  return std::unique_ptr<LogBaseBuffer>(new LogZlibBuffer(region, kRegionSize, true, key.c_str()));
}

// The open block as the close would finish it (a tail behind the payload).
VexaDecodeResult DecodeOpenBlock(const std::vector<char>& region) {
  const uint32_t payload = LogCrypt::GetLogLength(region.data(), region.size());
  std::string bytes(region.data(), kHeader + payload);
  bytes += '\0';
  return VexaDecoder(ServerKey().private_key).Decode(bytes.data(), bytes.size());
}

std::string Line(int i) { return "[I] line " + std::to_string(i) + " of the open block\n"; }

enum Stop { kBeforeTheAppend, kBeforeTheLengthGrew, kAfterTheLengthGrew };

struct Case {
  const char* name;
  int compressmode;
};

class AppenderAppendGuard : public ::testing::TestWithParam<Case> {};

TEST_P(AppenderAppendGuard, CutShortAppendIsRepaired) {
  struct Point {
    const char* what;
    Stop stop;
  };
  const Point points[] = {{"before the append", kBeforeTheAppend},
                          {"before the length grew", kBeforeTheLengthGrew},
                          {"after the length grew", kAfterTheLengthGrew}};
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    std::vector<char> region(kRegionSize, 0);
    std::unique_ptr<LogBaseBuffer> buffer = KeyedBuffer(region.data(), GetParam().compressmode, true);
    // Lines until the payload ends with plain bytes waiting for their group.
    int lines = 0;
    while (lines < 3 || LogCrypt::GetLogLength(region.data(), region.size()) % 8 == 0) {
      ASSERT_TRUE(buffer->Write(Line(lines).data(), Line(lines).size()));
      ASSERT_LT(++lines, 100);
    }
    const VexaDecodeResult before = DecodeOpenBlock(region);
    ASSERT_TRUE(before.ok()) << before.error;
    char length_before[4];
    memcpy(length_before, region.data() + 5, sizeof(length_before));

    std::vector<char> killed;
    {
      const std::string next = Line(lines);
      AppendGuard guard(region.data(), region.size(), buffer->Data().Length(), next.size());
      if (p.stop != kBeforeTheAppend) ASSERT_TRUE(buffer->Write(next.data(), next.size()));
      // The length as it was: the in-place encryption happened, its growth not.
      if (p.stop == kBeforeTheLengthGrew) memcpy(region.data() + 5, length_before, 4);
      killed = region;
    }
    if (p.stop == kBeforeTheLengthGrew) EXPECT_FALSE(DecodeOpenBlock(killed).ok());

    EXPECT_TRUE(RepairInterruptedAppend(killed.data(), killed.size()));
    const VexaDecodeResult repaired = DecodeOpenBlock(killed);
    ASSERT_TRUE(repaired.ok()) << repaired.error;
    EXPECT_EQ(repaired.Text(),
              before.Text() + (p.stop == kAfterTheLengthGrew ? Line(lines) : std::string()));
    EXPECT_EQ(killed[4], killed[3]);  // end hour back to the begin hour
    EXPECT_EQ(std::string(killed.end() - 16, killed.end()), std::string(16, '\0'));
  }
}

INSTANTIATE_TEST_SUITE_P(Compressors, AppenderAppendGuard,
                         ::testing::Values(Case{"Deflate", kZlib}, Case{"Zstd", kZstd}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Without a key, or without plain bytes waiting, an append changes no byte
// the length already covers: the guard leaves the memory alone.
TEST(AppenderAppendGuardUnneeded, PlainBlocksAndWholeGroupsAreLeftAlone) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed, whole groups" : "no key");
    std::vector<char> region(kRegionSize, 0);
    std::unique_ptr<LogBaseBuffer> buffer = KeyedBuffer(region.data(), kZlib, keyed);
    int lines = 0;
    // A key: lines until the payload is whole groups; none: any payload.
    do {
      ASSERT_TRUE(buffer->Write(Line(lines).data(), Line(lines).size()));
      ASSERT_LT(++lines, 400);
    } while (keyed && LogCrypt::GetLogLength(region.data(), region.size()) % 8 != 0);
    const std::vector<char> untouched = region;
    AppendGuard guard(region.data(), region.size(), buffer->Data().Length(), 64);
    EXPECT_EQ(region, untouched);
    EXPECT_FALSE(RepairInterruptedAppend(region.data(), region.size()));
  }
}

// A block filled to the memory's end (lines kept coming while nothing
// flushed) holds payload where a stash would lie: the repair at the next
// open leaves every byte of it, and the block decodes.
TEST(AppenderAppendGuardUnneeded, FullBlockKeepsItsLastBytes) {
  for (int compressmode : {kZlib, kZstd}) {
    for (bool keyed : {false, true}) {
      SCOPED_TRACE(std::string(compressmode == kZstd ? "zstd" : "deflate") +
                   (keyed ? ", key" : ""));
      std::vector<char> region(kRegionSize, 0);
      std::unique_ptr<LogBaseBuffer> buffer = KeyedBuffer(region.data(), compressmode, keyed);
      int lines = 0;
      while (buffer->Write(Line(lines).data(), Line(lines).size())) ASSERT_LT(++lines, 100000);
      const uint32_t payload = LogCrypt::GetLogLength(region.data(), region.size());
      ASSERT_GT(kHeader + payload + 1 + 16, kRegionSize);  // into the stash's bytes
      const std::vector<char> full = region;
      EXPECT_FALSE(RepairInterruptedAppend(region.data(), region.size()));
      EXPECT_EQ(region, full);
      const VexaDecodeResult decoded = DecodeOpenBlock(region);
      EXPECT_TRUE(decoded.ok()) << decoded.error;
      EXPECT_NE(decoded.Text().find(Line(lines - 2)), std::string::npos);
    }
  }
}

}  // namespace
