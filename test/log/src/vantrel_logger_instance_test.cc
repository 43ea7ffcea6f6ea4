// Named instances: creation by name, lookup, release and re-creation, and the
// routing of handles (0 to the default logger, others to their instance).
#include "log/src/vantrel_logger_instance.h"

#include <sys/time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/vantrel_logger_category.h"
#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"
#include "log/src/default_appender.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/default_appender_access.h"
#include "support/record_capture.h"
#include "support/test_record.h"

namespace {

using vantrel::comm::VantrelLoggerCategory;
using vantrel_test::AppenderLogDirs;
using vantrel_test::DecodedLogs;
using vantrel_test::kCollectOnly;
namespace vexa = vantrel::vexa;

uintptr_t Handle(VantrelLoggerCategory* category) {
  return reinterpret_cast<uintptr_t>(category);
}

VantrelLoggerAppender& AppenderOf(uintptr_t handle) {
  return *reinterpret_cast<VantrelLoggerAppender*>(
      reinterpret_cast<VantrelLoggerCategory*>(handle)->GetAppender());
}

void WriteTo(uintptr_t handle, const char* text) {
  VantrelLoggerInfo_t info =
      vantrel_test::TestRecord(kLevelInfo, "test", "vantrel_logger_instance_test.cc", "WriteTo");
  vexa::VantrelLoggerWrite(handle, &info, text);
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

VantrelLogConfig NamedConfig(const AppenderLogDirs& dirs, const char* name) {
  VantrelLogConfig config = dirs.Config(kAppenderSync);
  config.nameprefix = name;
  return config;
}

TEST(VantrelLoggerInstanceTest, RefusesEmptyDirectoryOrName) {
  AppenderLogDirs dirs;
  VantrelLogConfig no_dir = NamedConfig(dirs, "refused");
  no_dir.logdir.clear();
  EXPECT_EQ(vexa::NewVantrelLoggerInstance(no_dir, kLevelInfo), nullptr);
  EXPECT_EQ(vexa::NewVantrelLoggerInstance(NamedConfig(dirs, ""), kLevelInfo), nullptr);
  EXPECT_EQ(vexa::GetVantrelLoggerInstance("refused"), nullptr);
  EXPECT_EQ(vexa::GetVantrelLoggerInstance(""), nullptr);
  EXPECT_EQ(vexa::GetVantrelLoggerInstance(nullptr), nullptr);
}

// One name gives one instance: a second creation keeps the first's settings
// and level. The level applies to the instance only.
TEST(VantrelLoggerInstanceTest, OneNameOneInstance) {
  AppenderLogDirs dirs, other;
  zet_vantrel_SetLevel(kLevelNone);
  VantrelLoggerCategory* first = vexa::NewVantrelLoggerInstance(NamedConfig(dirs, "one"), kLevelWarn);
  ASSERT_NE(first, nullptr);
  VantrelLoggerCategory* again =
      vexa::NewVantrelLoggerInstance(NamedConfig(other, "one"), kLevelVerbose);
  EXPECT_EQ(again, first);
  EXPECT_EQ(vexa::GetVantrelLoggerInstance("one"), first);
  EXPECT_EQ(vexa::VantrelLoggerGetLevel(Handle(first)), kLevelWarn);
  EXPECT_FALSE(vexa::VantrelLoggerIsEnabledFor(Handle(first), kLevelInfo));
  EXPECT_TRUE(vexa::VantrelLoggerIsEnabledFor(Handle(first), kLevelError));
  EXPECT_EQ(zet_vantrel_Level(), kLevelNone);

  WriteTo(Handle(first), "named record");
  vexa::ReleaseVantrelLoggerInstance("one");
  EXPECT_TRUE(Contains(DecodedLogs(dirs.log_dir()), "named record"));
  EXPECT_EQ(vantrel_test::LogBytes(other.log_dir()), 0u);
}

// Release closes at once, unregisters, and tolerates unknown and repeated
// names; the name can be created again and writes to the same files.
TEST(VantrelLoggerInstanceTest, ReleaseAndCreateAgain) {
  AppenderLogDirs dirs;
  vexa::ReleaseVantrelLoggerInstance(nullptr);
  vexa::ReleaseVantrelLoggerInstance("never created");

  uintptr_t old_handle = Handle(vexa::NewVantrelLoggerInstance(NamedConfig(dirs, "re"), kLevelInfo));
  ASSERT_NE(old_handle, 0u);
  WriteTo(old_handle, "first life");
  vexa::ReleaseVantrelLoggerInstance("re");
  EXPECT_EQ(vexa::GetVantrelLoggerInstance("re"), nullptr);
  WriteTo(old_handle, "after release");  // the closed appender refuses it
  vexa::ReleaseVantrelLoggerInstance("re");

  uintptr_t new_handle = Handle(vexa::NewVantrelLoggerInstance(NamedConfig(dirs, "re"), kLevelInfo));
  ASSERT_NE(new_handle, 0u);
  EXPECT_NE(new_handle, old_handle);
  WriteTo(new_handle, "second life");
  vexa::ReleaseVantrelLoggerInstance("re");

  std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_TRUE(Contains(text, "first life"));
  EXPECT_TRUE(Contains(text, "second life"));
  EXPECT_FALSE(Contains(text, "after release"));
}

// Setters reach the handle's appender (an instance's, or the default
// appender for handle 0), with the one-day rule for ages.
TEST(VantrelLoggerInstanceTest, SettersReachTheHandlesAppender) {
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named instance" : "handle 0");
    AppenderLogDirs dirs;
    uintptr_t handle = 0;
    if (named) {
      handle = Handle(vexa::NewVantrelLoggerInstance(NamedConfig(dirs, "set"), kLevelInfo));
      ASSERT_NE(handle, 0u);
    } else {
      zet_vantrel_appender_open(dirs.Config(kAppenderSync));
    }
    VantrelLoggerAppender* found = named ? &AppenderOf(handle) : DefaultAppenderForTest();
    ASSERT_NE(found, nullptr);
    VantrelLoggerAppender& appender = *found;
    const int64_t default_age = AppenderTestAccess::MaxAliveDuration(appender);

    vexa::VantrelLoggerSetMaxAliveTime(handle, 86399);
    EXPECT_EQ(AppenderTestAccess::MaxAliveDuration(appender), default_age);
    vexa::VantrelLoggerSetMaxAliveTime(handle, 86400);
    EXPECT_EQ(AppenderTestAccess::MaxAliveDuration(appender), 86400);
    vexa::VantrelLoggerSetMaxFileSize(handle, 12345);
    EXPECT_EQ(AppenderTestAccess::MaxFileSize(appender), 12345u);
    vexa::VantrelLoggerSetConsoleLogOpen(handle, true);
    EXPECT_TRUE(AppenderTestAccess::ConsoleLog(appender));
    vexa::VantrelLoggerSetConsoleLogOpen(handle, false);
    EXPECT_FALSE(AppenderTestAccess::ConsoleLog(appender));
    // This mode starts no writer: only the synchronous flush writes the block.
    vexa::VantrelLoggerSetAppenderMode(handle, kCollectOnly);
    WriteTo(handle, "collected");
    EXPECT_FALSE(Contains(DecodedLogs(dirs.log_dir()), "collected"));
    vexa::VantrelLoggerFlush(handle, true);
    EXPECT_TRUE(Contains(DecodedLogs(dirs.log_dir()), "collected"));
    vexa::VantrelLoggerSetAppenderMode(handle, kAppenderAsync);
    EXPECT_EQ(AppenderTestAccess::Config(appender).mode, kAppenderAsync);
    EXPECT_TRUE(AppenderTestAccess::WriterRunning(appender));
    WriteTo(handle, "async now");
    if (named) {
      vexa::VantrelLoggerSetLevel(handle, kLevelError);
      EXPECT_EQ(vexa::VantrelLoggerGetLevel(handle), kLevelError);
      vexa::ReleaseVantrelLoggerInstance("set");
    } else {
      zet_vantrel_appender_close();
    }
    // The writer started by the mode change may hold the record until the close.
    EXPECT_TRUE(Contains(DecodedLogs(dirs.log_dir()), "async now"));
  }
}

// Handle 0 is the default logger: the process-wide level and the default
// appender's functions.
TEST(VantrelLoggerInstanceTest, HandleZeroRoutesToDefaultLogger) {
  AppenderLogDirs dirs;
  vexa::VantrelLoggerSetLevel(0, kLevelDebug);
  EXPECT_EQ(zet_vantrel_Level(), kLevelDebug);
  EXPECT_EQ(vexa::VantrelLoggerGetLevel(0), kLevelDebug);
  EXPECT_TRUE(vexa::VantrelLoggerIsEnabledFor(0, kLevelInfo));
  EXPECT_FALSE(vexa::VantrelLoggerIsEnabledFor(0, kLevelVerbose));
  zet_vantrel_SetLevel(kLevelNone);

  zet_vantrel_appender_open(dirs.Config(kCollectOnly));  // no writer: only the flush writes
  WriteTo(0, "default record");
  vexa::VantrelLoggerFlush(0, true);
  std::string text = DecodedLogs(dirs.log_dir());
  zet_vantrel_appender_close();
  EXPECT_TRUE(Contains(text, "default record"));
}

// A record in read-only memory reaches the default logger completed in a
// copy (ids, the level of a null text); writing into it would crash.
const VantrelLoggerInfo_t kReadOnlyRecord = {
    kLevelInfo, "ro", "ro.cc", "Fn", 3, {0, 0}, -1, -1, -1, 0};

TEST(VantrelLoggerInstanceTest, HandleZeroLeavesTheCallersRecordAlone) {
  vantrel_test::RecordCapture records;
  vexa::VantrelLoggerWrite(0, &kReadOnlyRecord, nullptr);
  vexa::VantrelLoggerWrite(0, nullptr, "without a record");
  std::vector<vantrel_test::CapturedRecord> got = records.Records();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "NULL == _log");
  EXPECT_EQ(got[0].info.level, kLevelFatal);
  EXPECT_EQ(got[0].info.pid, zet_vantrel_pid());
  EXPECT_EQ(got[0].info.tid, zet_vantrel_tid());
  EXPECT_EQ(got[0].info.maintid, zet_vantrel_maintid());
  EXPECT_FALSE(got[1].has_info);
  EXPECT_EQ(got[1].text, "without a record");
  EXPECT_EQ(kReadOnlyRecord.level, kLevelInfo);
  EXPECT_EQ(kReadOnlyRecord.pid, -1);
}

}  // namespace
