// The takeover decides from the evidence a killed run left behind its block
// whether the block is in a file, not from the files' bytes: a block appended
// before the kill is not written again when the reopen comes days later or
// after another process appended its own blocks behind it; a copy torn by the
// kill is cut off and the block written whole; and a block that was never
// written is written, also when an earlier run's block has the same bytes.
// Each case kills a real child at a seam of the flush, changes what a later
// process would find, and opens the directory again in another child.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "log/src/appender_clock.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/crash_points.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

constexpr int kRecords = 500;
const char kTag[] = "taken#";
const char kOtherTag[] = "other#";
constexpr int64_t kDaySeconds = 24 * 60 * 60;

void WriteMarked(VantrelLoggerAppender& appender, const char* tag, int count, int report_fd) {
  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "ev", "appender_takeover_evidence_test.cc", "W");
  for (int i = 0; i < count; ++i) {
    appender.Write(&info, (tag + std::to_string(i) + "# a record of the block").c_str());
    if (report_fd >= 0) ReportLine(report_fd, std::to_string(i));
  }
}

std::string DayFile(const AppenderLogDirs& dirs) {
  return dirs.log_dir() + "/app" + DateSuffix(time(nullptr)) + ".vexa";
}

// The closed block the killed run left at the start of its cache file.
std::string LeftBlock(const AppenderLogDirs& dirs) {
  const std::string cache = ReadFile(dirs.log_dir() + "/app.mmap3");
  uint32_t payload = 0;
  memcpy(&payload, cache.data() + 5, sizeof(payload));  // the header's length field
  return cache.substr(0, 73 + payload + 1);
}

// What happens between the kill and the reopen.
void NothingElse(const AppenderLogDirs&) {}

// Another process sharing the log directory (its cache file elsewhere)
// appends its own blocks behind the killed run's.
void AnotherProcessAppends(const AppenderLogDirs& dirs) {
  ASSERT_EQ(RunInChild([&] {
              VantrelLogConfig config = dirs.Config(kCollectOnly, true);
              VantrelLoggerAppender* other = VantrelLoggerAppender::NewInstance(config);
              WriteMarked(*other, kOtherTag, kRecords, -1);
              VantrelLoggerAppender::Release(other);
              return 0;
            }),
            0);
}

// The kill came inside the write: half of the block reached the file.
void TearTheCopy(const AppenderLogDirs& dirs) {
  const std::string day = ReadFile(DayFile(dirs));
  const size_t block = LeftBlock(dirs).size();
  ASSERT_GE(day.size(), block);
  ASSERT_EQ(truncate(DayFile(dirs).c_str(), static_cast<off_t>(day.size() - block / 2)), 0);
}

// An earlier run logged the same lines in the same hour: its last block has
// the bytes of the one the killed run never wrote.
void WriteTheSameBlockEarlier(const AppenderLogDirs& dirs) {
  const std::string day = PathExists(DayFile(dirs)) ? ReadFile(DayFile(dirs)) : "";
  WriteFileBytes(DayFile(dirs), day + LeftBlock(dirs));
}

int64_t g_days_ahead = 0;
void ClockDaysAhead(timeval* tv) {
  gettimeofday(tv, nullptr);
  tv->tv_sec += g_days_ahead * kDaySeconds;
}

struct EvidenceCase {
  const char* name;
  AppenderCrashPoint point;
  void (*meanwhile)(const AppenderLogDirs& dirs);
  int reopen_days_ahead;
  int copies;  // of each record in the files after the reopen
};

class AppenderTakeoverEvidence : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(AppenderTakeoverEvidence, EachRecordIsInTheFilesAsOftenAsItWasWritten) {
  const EvidenceCase& c = GetParam();
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(kCollectOnly);
  ReportingChild writer([&](int report_fd, int) {
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    appender->FlushSync();  // the opening lines first: the block holds records only
    WriteMarked(*appender, kTag, kRecords, report_fd);
    KillAt(c.point);
    appender->FlushSync();
    return 3;  // not killed
  });
  ASSERT_TRUE(writer.Finish());
  ASSERT_TRUE(writer.KilledBy(SIGKILL)) << writer.ExitCode();
  ASSERT_EQ(writer.lines().size(), static_cast<size_t>(kRecords));

  ASSERT_NO_FATAL_FAILURE(c.meanwhile(dirs));
  ASSERT_EQ(RunInChild([&] {
              g_days_ahead = c.reopen_days_ahead;
              SetAppenderClocksForTest(&ClockDaysAhead, nullptr);
              VantrelLoggerAppender* again = VantrelLoggerAppender::NewInstance(config);
              VantrelLoggerAppender::Release(again);
              return 0;
            }),
            0);

  const std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_EQ(text.find("<undecodable"), std::string::npos);
  const std::map<int, int> counts = CountMarkedRecords(text, kTag);
  for (int id = 0; id < kRecords; ++id) {
    auto it = counts.find(id);
    EXPECT_EQ(it == counts.end() ? 0 : it->second, c.copies) << "record " << id;
  }
  EXPECT_EQ(ReadFile(dirs.log_dir() + "/app.mmap3").find_first_not_of('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kills, AppenderTakeoverEvidence,
    ::testing::Values(
        EvidenceCase{"IntendedNotAppended", kCrashBlockIntent, &NothingElse, 0, 1},
        EvidenceCase{"AppendedReopenedDaysLater", kCrashBlockAppended, &NothingElse, 3, 1},
        EvidenceCase{"RecordedReopenedDaysLater", kCrashBlockRecorded, &NothingElse, 3, 1},
        EvidenceCase{"AppendedOtherProcessBehind", kCrashBlockAppended, &AnotherProcessAppends,
                     0, 1},
        EvidenceCase{"RecordedOtherProcessBehind", kCrashBlockRecorded, &AnotherProcessAppends,
                     0, 1},
        EvidenceCase{"TornCopyAtTheEnd", kCrashBlockAppended, &TearTheCopy, 0, 1},
        EvidenceCase{"SameBytesNeverWritten", kCrashBlockClosed, &WriteTheSameBlockEarlier, 0,
                     2}),
    [](const ::testing::TestParamInfo<EvidenceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel_test
