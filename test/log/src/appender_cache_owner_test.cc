// One owner per cache file: of two appenders on one directory and prefix, in
// two processes or in one, the second works on a heap block, leaves the cache
// file alone and says so once; every record of both reaches the shared day's
// file once and the file decodes from end to end.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/vantrel_logger_category.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"
#include "log/src/vantrel_logger_instance.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/test_record.h"
#include "tools/vexa/vexa_decoder.h"

namespace vantrel_test {
namespace {

constexpr int kRecords = 1500;
const char kInUse[] = "is in use by another appender, records are not crash-safe";

std::string RecordText(const std::string& tag, int i) {
  return tag + std::to_string(i) + "# " + std::string(40 + i % 60, 'r');
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Every log file decodes whole; the records of each tag are there once.
void ExpectEachRecordOnce(const std::string& dir, const std::vector<std::string>& tags) {
  const std::vector<std::string> files = LogFilePaths(dir);
  ASSERT_EQ(files.size(), 1u);
  const VexaDecodeResult result = VexaDecoder().DecodeFile(files[0]);
  EXPECT_TRUE(result.ok()) << result.error;
  const std::string text = result.Text();
  for (const std::string& tag : tags) {
    const std::map<int, int> counts = CountMarkedRecords(text, tag);
    EXPECT_EQ(counts.size(), static_cast<size_t>(kRecords)) << tag;
    for (const auto& [id, count] : counts) EXPECT_EQ(count, 1) << tag << id;
  }
  EXPECT_EQ(Occurrences(text, kInUse), 1u);
}

class AppenderCacheOwner : public ::testing::TestWithParam<VantrelAppenderMode> {};

// Both processes open before either writes, then write at once.
TEST_P(AppenderCacheOwner, TwoProcessesOnOneDirectoryAndPrefix) {
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(GetParam());
  auto body = [&](const std::string& tag) {
    return [&config, tag](int report_fd, int control_fd) {
      VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
      ReportLine(report_fd, "open");
      if (ReadControlLine(control_fd) != "go") return 3;
      VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "owner", "owner_test.cc", "Write");
      for (int i = 0; i < kRecords; ++i) appender->Write(&info, RecordText(tag, i).c_str());
      VantrelLoggerAppender::Release(appender);
      return 0;
    };
  };
  ReportingChild first(body("first#"));
  ASSERT_EQ(first.WaitForLines(1).size(), 1u);
  ReportingChild second(body("second#"));
  ASSERT_EQ(second.WaitForLines(1).size(), 1u);
  first.Send("go");
  second.Send("go");
  ASSERT_TRUE(first.Finish());
  ASSERT_TRUE(second.Finish());
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_EQ(second.ExitCode(), 0);

  ExpectEachRecordOnce(dirs.log_dir(), {"first#", "second#"});
  const std::string cache = ReadFile(dirs.log_dir() + "/app.mmap3");
  EXPECT_EQ(cache.size(), static_cast<size_t>(BUFFER_BLOCK_LENTH));
  EXPECT_EQ(cache.find_first_not_of('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppenderCacheOwner,
                         ::testing::Values(kAppenderAsync, kAppenderSync),
                         [](const ::testing::TestParamInfo<VantrelAppenderMode>& info) {
                           return info.param == kAppenderAsync ? "Async" : "Sync";
                         });

// The default appender owns the file; a named instance with the same
// directory and prefix, opened after it in the same process, does not.
TEST(AppenderCacheOwnerInOneProcess, DefaultAppenderAndNamedInstance) {
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(kAppenderAsync);
  const int status = RunInChild([&] {
    zet_vantrel_appender_open(config);
    ConsoleCapture console;
    vantrel::comm::VantrelLoggerCategory* named =
        vantrel::vexa::NewVantrelLoggerInstance(config, kLevelInfo);
    if (named == nullptr) return 3;
    const uintptr_t handle = reinterpret_cast<uintptr_t>(named);
    VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "owner", "owner_test.cc", "Write");
    for (int i = 0; i < kRecords; ++i) {
      zet_vantrel_Write(&info, RecordText("default#", i).c_str());
      vantrel::vexa::VantrelLoggerWrite(handle, &info, RecordText("named#", i).c_str());
    }
    vantrel::vexa::ReleaseVantrelLoggerInstance(config.nameprefix.c_str());
    zet_vantrel_appender_close();
    size_t console_notices = 0;
    for (const ConsoleLine& line : console.Lines()) {
      console_notices += line.text.find(kInUse) != std::string::npos;
    }
    return console_notices == 1 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  ExpectEachRecordOnce(dirs.log_dir(), {"default#", "named#"});
}

}  // namespace
}  // namespace vantrel_test
