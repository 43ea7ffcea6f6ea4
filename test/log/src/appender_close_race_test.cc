// Close beside writes on other threads: a write that passed the closed test
// before Close marked the appender closed has its line in the file when
// Close returns (Close waits for it), and a write that begins once Close
// marked it is dropped without touching the block. The seams hold a write
// right after its test until Close waits, and start a write from there.
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "log/src/appender_crash_seam.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

const char kAdmitted[] = "admitted before the close";
const char kLate[] = "begun after the close";

VantrelLoggerAppender* g_appender = nullptr;
std::atomic<bool> g_admitted{false};
std::atomic<bool> g_close_waits{false};
std::atomic<bool> g_late_returned{false};
thread_local bool tls_held_writer = false;

bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 20000 && !flag.load(); ++i) usleep(500);
  return flag.load();
}

void HoldTheAdmittedWrite(AppenderCrashPoint point) {
  if (point == kCrashWriteAdmitted && tls_held_writer) {
    tls_held_writer = false;
    g_admitted = true;
    WaitFor(g_close_waits);
  } else if (point == kCrashCloseWaits) {
    g_close_waits = true;
    std::thread late([] {
      VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "race", "appender_close_race_test.cc", "L");
      g_appender->Write(&info, kLate);
      g_late_returned = true;
    });
    late.join();
  }
}

struct ModeCase {
  const char* name;
  VantrelAppenderMode mode;
};

class AppenderCloseRace : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AppenderCloseRace, AWriteThatPassedItsTestIsInTheFileAndALaterOneIsDropped) {
  AppenderLogDirs dirs;
  g_appender = VantrelLoggerAppender::NewInstance(dirs.Config(GetParam().mode));
  g_admitted = false;
  g_close_waits = false;
  g_late_returned = false;
  SetAppenderCrashSeamForTest(&HoldTheAdmittedWrite);

  std::thread writer([] {
    tls_held_writer = true;
    VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "race", "appender_close_race_test.cc", "A");
    g_appender->Write(&info, kAdmitted);
  });
  ASSERT_TRUE(WaitFor(g_admitted));
  VantrelLoggerAppender::Release(g_appender);
  writer.join();
  SetAppenderCrashSeamForTest(nullptr);

  EXPECT_TRUE(g_close_waits.load());
  EXPECT_TRUE(g_late_returned.load());
  const std::string text = DecodedLogs(dirs.log_dir());
  const size_t admitted = text.find(kAdmitted);
  ASSERT_NE(admitted, std::string::npos) << text;
  EXPECT_LT(admitted, text.find("$$$$$$$$$$")) << "the closing line is the last";
  EXPECT_EQ(text.find(kLate), std::string::npos);
  EXPECT_EQ(ReadFile(dirs.log_dir() + "/app.mmap3").find_first_not_of('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppenderCloseRace,
                         ::testing::Values(ModeCase{"Async", kAppenderAsync},
                                           ModeCase{"CollectOnly", kCollectOnly},
                                           ModeCase{"Sync", kAppenderSync}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace vantrel_test
