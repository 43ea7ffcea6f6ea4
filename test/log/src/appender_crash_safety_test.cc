// Crash safety of the block buffer: a process killed with SIGKILL at any
// point of a block's move into the day's file, of the takeover of such a
// block at the next open, or of one writer's appending the lines of others,
// loses no record whose Write returned and writes none twice. Each case
// kills a real child at a seam of the appender, opens the same directory
// again in this process and decodes every log file, for both compressors
// with and without a server key.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/zet_vantrel_appender.h"
#include "support/appender_combo.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/crash_points.h"
#include "support/server_key.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

constexpr int kRecords = 300;
const char kTag[] = "acked#";

// Writes records, reporting each one once its Write returned.
void WriteAcked(VantrelLoggerAppender& appender, int from, int to, int report_fd,
                VantrelLogLevel level = kLevelInfo) {
  VantrelLoggerInfo_t info = TestRecord(level, "crash", "appender_crash_safety_test.cc", "Write");
  for (int i = from; i < to; ++i) {
    appender.Write(&info, (kTag + std::to_string(i) + "# a record that must survive").c_str());
    ReportLine(report_fd, std::to_string(i));
  }
}

// How a child's block reaches the flush that kills it.
enum FlushPath { kCallerFlush, kWriterThread };

// The child: records into the mapped block, then a flush that dies at point.
int WriteAndDieInFlush(const VantrelLogConfig& config, FlushPath path, AppenderCrashPoint point,
                       int report_fd) {
  VantrelLogConfig child_config = config;
  child_config.mode = path == kWriterThread ? kAppenderAsync : kCollectOnly;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(child_config);
  WriteAcked(*appender, 0, kRecords, report_fd);
  KillAt(point);
  if (path == kCallerFlush) {
    appender->FlushSync();
    return 3;  // not killed
  }
  // A fatal record wakes the writer; a wake-up it misses while busy is sent again.
  WriteAcked(*appender, kRecords, kRecords + 1, report_fd, kLevelFatal);
  for (int i = 0; i < 2000; ++i) {
    appender->Flush();
    usleep(5000);
  }
  return 4;
}

std::set<int> Acked(const ReportingChild& child) {
  std::set<int> acked;
  for (const std::string& line : child.lines()) acked.insert(std::stoi(line));
  return acked;
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Opens the directory again (which takes over what the cache file holds),
// closes, and checks that each acknowledged record is in the files once.
// Returns the decoded text. The open runs in a child, so this process starts
// no threads and its later forks stay simple.
std::string ReopenAndCheck(const AppenderLogDirs& dirs, const Combo& combo,
                           const std::set<int>& acked) {
  EXPECT_EQ(RunInChild([&] {
              VantrelLoggerAppender* again =
                  VantrelLoggerAppender::NewInstance(ComboConfig(dirs, combo, kAppenderSync));
              VantrelLoggerAppender::Release(again);
              return 0;
            }),
            0);

  const std::string text = DecodedLogs(dirs.log_dir(), DecodeKey(combo));
  EXPECT_EQ(text.find("<undecodable"), std::string::npos) << text.substr(text.find("<undecodable"));
  const std::map<int, int> counts = CountMarkedRecords(text, kTag);
  for (int id : acked) {
    auto it = counts.find(id);
    EXPECT_EQ(it == counts.end() ? 0 : it->second, 1) << "record " << id;
  }
  for (const auto& [id, count] : counts) EXPECT_LE(count, 1) << "record " << id;
  const std::string cache = ReadFile(dirs.log_dir() + "/app.mmap3");
  EXPECT_EQ(cache.find_first_not_of('\0'), std::string::npos);
  return text;
}

class AppenderCrashSafety : public ::testing::TestWithParam<Combo> {};

TEST_P(AppenderCrashSafety, KillDuringAFlushLosesNoRecord) {
  struct Case {
    FlushPath path;
    AppenderCrashPoint point;
    size_t takeovers;  // begin markers the reopen writes
  };
  const Case cases[] = {
      {kCallerFlush, kCrashBlockClosed, 1},
      {kCallerFlush, kCrashBlockIntent, 1},
      {kCallerFlush, kCrashBlockAppended, 0},
      {kCallerFlush, kCrashBlockRecorded, 0},
      {kWriterThread, kCrashBlockClosed, 1},
      {kWriterThread, kCrashBlockIntent, 1},
      {kWriterThread, kCrashBlockAppended, 0},
      {kWriterThread, kCrashBlockRecorded, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path == kCallerFlush ? "FlushSync" : "writer") + " at " +
                 CrashPointName(c.point));
    AppenderLogDirs dirs;
    const VantrelLogConfig config = ComboConfig(dirs, GetParam(), kAppenderSync);
    ReportingChild child([&](int report_fd, int) {
      return WriteAndDieInFlush(config, c.path, c.point, report_fd);
    });
    ASSERT_TRUE(child.Finish());
    ASSERT_TRUE(child.KilledBy(SIGKILL)) << child.ExitCode();
    const std::set<int> acked = Acked(child);
    ASSERT_GE(acked.size(), static_cast<size_t>(kRecords));

    const std::string text = ReopenAndCheck(dirs, GetParam(), acked);
    EXPECT_EQ(Occurrences(text, "~~~~~ begin of mmap ~~~~~"), c.takeovers);
  }
}

// The reopen itself is killed while it takes the block over; the open after
// that still ends with every record once.
TEST_P(AppenderCrashSafety, KillDuringTheTakeoverLosesNoRecord) {
  struct Case {
    AppenderCrashPoint point;
    size_t end_markers;  // in the files after the last open
  };
  const Case cases[] = {
      {kCrashTakeoverClosed, 1},
      {kCrashTakeoverAppended, 0},
      {kCrashTakeoverDone, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CrashPointName(c.point));
    AppenderLogDirs dirs;
    const VantrelLogConfig config = ComboConfig(dirs, GetParam(), kAppenderSync);
    ReportingChild writer([&](int report_fd, int) {
      return WriteAndDieInFlush(config, kCallerFlush, kCrashBlockClosed, report_fd);
    });
    ASSERT_TRUE(writer.Finish());
    ASSERT_TRUE(writer.KilledBy(SIGKILL));

    ReportingChild reopener([&](int, int) {
      KillAt(c.point);
      VantrelLoggerAppender::NewInstance(config);
      return 3;  // not killed
    });
    ASSERT_TRUE(reopener.Finish());
    ASSERT_TRUE(reopener.KilledBy(SIGKILL)) << reopener.ExitCode();

    const std::string text = ReopenAndCheck(dirs, GetParam(), Acked(writer));
    EXPECT_EQ(Occurrences(text, "~~~~~ begin of mmap ~~~~~"), 1u);
    EXPECT_EQ(Occurrences(text, "~~~~~ end of mmap ~~~~~"), c.end_markers);
  }
}

// Writers on several threads until one of them, appending the waiting
// lines of the others, is killed just before the next one: every write that
// returned is in the files after the next open, once, and in its thread's
// order.
constexpr int kKilledWriters = 4;
constexpr int kIdsPerThread = 1000000;

int WriteFromThreadsUntilKilled(const VantrelLogConfig& config, int report_fd) {
  VantrelLogConfig child_config = config;
  child_config.mode = kAppenderAsync;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(child_config);
  KillAt(kCrashLineOfAnotherWriter, 100);
  std::vector<std::thread> writers;
  for (int t = 0; t < kKilledWriters; ++t) {
    writers.emplace_back([appender, t, report_fd] {
      for (int i = 0; i < kIdsPerThread; ++i) {
        const int id = t * kIdsPerThread + i;
        WriteAcked(*appender, id, id + 1, report_fd);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  return 3;  // not killed
}

TEST_P(AppenderCrashSafety, KillOfAWriterAppendingForOthersLosesNoRecord) {
  AppenderLogDirs dirs;
  const VantrelLogConfig config = ComboConfig(dirs, GetParam(), kAppenderSync);
  ReportingChild child(
      [&](int report_fd, int) { return WriteFromThreadsUntilKilled(config, report_fd); });
  ASSERT_TRUE(child.Finish());
  ASSERT_TRUE(child.KilledBy(SIGKILL)) << child.ExitCode();
  const std::set<int> acked = Acked(child);
  ASSERT_FALSE(acked.empty());

  const std::string text = ReopenAndCheck(dirs, GetParam(), acked);
  std::vector<int> last(kKilledWriters, -1);
  for (size_t at = text.find(kTag); at != std::string::npos; at = text.find(kTag, at + 1)) {
    const int id = atoi(text.c_str() + at + strlen(kTag));
    const int thread = id / kIdsPerThread;
    ASSERT_LT(thread, kKilledWriters);
    EXPECT_GT(id, last[thread]) << "out of its thread's order";
    last[thread] = id;
  }
}

INSTANTIATE_TEST_SUITE_P(Compressors, AppenderCrashSafety,
                         ::testing::Values(Combo{"Deflate", kZlib, false},
                                           Combo{"DeflateWithKey", kZlib, true},
                                           Combo{"Zstd", kZstd, false},
                                           Combo{"ZstdWithKey", kZstd, true}),
                         [](const ::testing::TestParamInfo<Combo>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel_test
