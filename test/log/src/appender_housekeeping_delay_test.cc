// The housekeeping tasks an open starts, with their delay shortened: they run
// at once on the appender's directories and release their hold on it, which
// is what lets a test process open many appenders without sleeping threads
// piling up.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "log/src/appender_housekeeping_delay.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"

namespace vantrel_test {
namespace {

class ShortHousekeepingDelay {
 public:
  ShortHousekeepingDelay() { SetAppenderHousekeepingDelayForTest(0); }
  ~ShortHousekeepingDelay() { SetAppenderHousekeepingDelayForTest(-1); }
};

void MakeAged(const std::string& path) {
  WriteFileBytes(path, "old");
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(AppenderHousekeepingDelay, OpenTasksRunAtOnceAndLetGoOfTheAppender) {
  ShortHousekeepingDelay short_delay;
  AppenderLogDirs dirs;
  mkdir(dirs.log_dir().c_str(), 0700);
  mkdir(dirs.cache_dir().c_str(), 0700);
  const std::string aged_log = dirs.log_dir() + "/other_20010909.vexa";
  // Another prefix than the appender's: the move leaves it, only the
  // cache directory's own deletion takes it.
  const std::string aged_cached = dirs.cache_dir() + "/other_20010909.vexa";
  // Fresh, so only the move (due at once without cache days) takes it.
  const std::string cached = dirs.cache_dir() + "/app_20010909.vexa";
  MakeAged(aged_log);
  MakeAged(aged_cached);
  WriteFileBytes(cached, "cached");

  VantrelLoggerAppender* appender =
      VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderSync, true));
  // Three tasks: deletion in both directories and the cache move.
  for (int i = 0; i < 5000 && AppenderTestAccess::PendingTasks(*appender) > 0; ++i) usleep(1000);
  EXPECT_EQ(AppenderTestAccess::PendingTasks(*appender), 0);
  EXPECT_FALSE(PathExists(aged_log));
  EXPECT_FALSE(PathExists(aged_cached));
  EXPECT_FALSE(PathExists(cached));
  EXPECT_EQ(ReadFile(dirs.log_dir() + "/app_20010909.vexa"), "cached");
  VantrelLoggerAppender::Release(appender);
}

}  // namespace
}  // namespace vantrel_test
