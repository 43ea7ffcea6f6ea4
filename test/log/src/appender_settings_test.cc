// The appender's path getters and setters.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support/appender_test_access.h"

using vantrel_test::AppenderDirs;

namespace {

// Checks an appender's settings through its public getters and setters, reading back values that
// have no getter through AppenderTestAccess. Each test builds its own AppenderDirs, so no setting
// carries over from one test to another. The path tests prefill the buffer with '#' to tell bytes
// the getter wrote from bytes it left alone.
TEST(AppenderSettingsTest, PathGettersCutAndTerminate) {
  AppenderDirs dirs;
  const std::string log_dir = dirs.log_dir();
  struct Case {
    unsigned int len;
    bool null_buffer;
    bool result;
    std::string text;  // expected content when result is true
  };
  // The length includes the terminator: 8 yields 7 characters and a NUL, 1 yields just the NUL,
  // and the full path needs size() + 1. Length 0 or a null buffer is refused.
  const Case cases[] = {
      {0, false, false, ""},
      {16, true, false, ""},
      {1, false, true, ""},
      {8, false, true, log_dir.substr(0, 7)},
      {static_cast<unsigned int>(log_dir.size()), false, true, log_dir.substr(0, log_dir.size() - 1)},
      {static_cast<unsigned int>(log_dir.size() + 1), false, true, log_dir},
      {200, false, true, log_dir},
  };
  for (const Case& c : cases) {
    // 256 exceeds the largest length passed, 200, so buf[c.len] below stays in bounds.
    std::vector<char> buf(256, '#');
    bool ok = dirs.appender().GetCurrentLogPath(c.null_buffer ? nullptr : buf.data(), c.len);
    EXPECT_EQ(ok, c.result) << c.len;
    if (!c.result) {
      EXPECT_EQ(buf[0], '#') << c.len;
      continue;
    }
    EXPECT_EQ(std::string(buf.data()), c.text) << c.len;
    // The rest of the given length is zero-filled; nothing beyond it is touched.
    for (unsigned int i = c.text.size(); i < c.len; ++i) EXPECT_EQ(buf[i], '\0') << i;
    EXPECT_EQ(buf[c.len], '#') << c.len;
  }
}

TEST(AppenderSettingsTest, CachePathGetterFollowsTheCacheDirectory) {
  AppenderDirs with_cache;
  char buf[512];
  EXPECT_TRUE(with_cache.appender().GetCurrentLogCachePath(buf, sizeof(buf)));
  EXPECT_EQ(std::string(buf), with_cache.cache_dir());

  AppenderDirs without_cache(false);
  // Marks the buffer again, since the first call filled it; a refused call must leave it
  // unchanged.
  memset(buf, '#', sizeof(buf));
  EXPECT_FALSE(without_cache.appender().GetCurrentLogCachePath(buf, sizeof(buf)));
  EXPECT_EQ(buf[0], '#');
}

TEST(AppenderSettingsTest, MaxAliveDurationKeepsAtLeastOneDay) {
  struct Case {
    int64_t set;
    int64_t expected;
  };
  // One second under a day, 86399, is ignored and leaves the default 864000 (ten days), while
  // exactly 86400 is accepted.
  const Case cases[] = {
      {86399, 864000}, {86400, 86400}, {-1, 864000}, {0, 864000}, {INT64_MIN, 864000},
      {7 * 86400, 7 * 86400},
  };
  for (const Case& c : cases) {
    // A fresh appender per case makes a refused value show up as the default, not as the previous
    // case's setting.
    AppenderDirs dirs;
    EXPECT_EQ(AppenderTestAccess::MaxAliveDuration(dirs.appender()), 864000);
    dirs.appender().SetMaxAliveDuration(c.set);
    EXPECT_EQ(AppenderTestAccess::MaxAliveDuration(dirs.appender()), c.expected) << c.set;
  }
}

TEST(AppenderSettingsTest, MaxFileSizeAndConsoleAreStoredAsGiven) {
  AppenderDirs dirs;
  VantrelLoggerAppender& a = dirs.appender();
  EXPECT_EQ(AppenderTestAccess::MaxFileSize(a), 0u);
  // The extremes show that no clamping takes place.
  a.SetMaxFileSize(UINT64_MAX);
  EXPECT_EQ(AppenderTestAccess::MaxFileSize(a), UINT64_MAX);
  a.SetMaxFileSize(0);
  EXPECT_EQ(AppenderTestAccess::MaxFileSize(a), 0u);

  EXPECT_FALSE(AppenderTestAccess::ConsoleLog(a));
  a.SetConsoleLog(true);
  EXPECT_TRUE(AppenderTestAccess::ConsoleLog(a));
  a.SetConsoleLog(false);
  EXPECT_FALSE(AppenderTestAccess::ConsoleLog(a));
}

}  // namespace
