// Another process holds the day file's append lock (it is inside its own
// append): the writer thread's flush waits for it, but asynchronous writes
// on other threads do not, since the flush takes the buffer mutex only once
// it holds the lock. The block reaches the file once the lock is free.
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/child_process.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

constexpr int kRecords = 200;
constexpr int kHoldAtMostMs = 20000;
const char kTag[] = "unheld#";

// True once a process waits for an flock on the inode (what /proc/locks
// shows as a blocked "->" entry); false when it cannot be seen in time.
bool SomebodyWaitsForTheLock(ino_t inode) {
  const std::string suffix = ":" + std::to_string(inode) + " ";
  for (int i = 0; i < 5000; ++i) {
    std::ifstream locks("/proc/locks");
    if (!locks) return false;
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(suffix) != std::string::npos) {
        return true;
      }
    }
    usleep(1000);
  }
  return false;
}

TEST(AppenderFlushLock, AsyncWritesGoOnWhileAnotherProcessHoldsTheDayFile) {
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderAsync));
  appender->FlushSync();  // the day's file exists
  const std::string day = dirs.log_dir() + "/app" + DateSuffix(time(nullptr)) + ".vexa";
  struct stat st;
  ASSERT_EQ(stat(day.c_str(), &st), 0);

  // Holds the lock until told, or at most kHoldAtMostMs, then says so.
  ReportingChild holder([&](int report_fd, int control_fd) {
    const int fd = open(day.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 3;
    ReportLine(report_fd, "locked");
    pollfd told = {control_fd, POLLIN, 0};
    poll(&told, 1, kHoldAtMostMs);
    flock(fd, LOCK_UN);
    ReportLine(report_fd, "released");
    return 0;
  });
  ASSERT_EQ(holder.WaitForLines(1).size(), 1u);

  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "lock", "appender_flush_lock_test.cc", "W");
  appender->Write(&info, "a line for the writer's flush");
  appender->Flush();
  const bool seen = SomebodyWaitsForTheLock(st.st_ino);
  if (!seen) usleep(200000);  // no /proc/locks here: give the flush time to get there

  for (int i = 0; i < kRecords; ++i) {
    appender->Write(&info, (kTag + std::to_string(i) + "# written while the lock is held").c_str());
  }
  EXPECT_EQ(holder.WaitForLines(2, 0).size(), 1u) << "the writes waited for the lock";
  holder.Send("release");
  ASSERT_TRUE(holder.Finish());
  VantrelLoggerAppender::Release(appender);

  const std::map<int, int> counts = CountMarkedRecords(DecodedLogs(dirs.log_dir()), kTag);
  for (int id = 0; id < kRecords; ++id) {
    auto it = counts.find(id);
    EXPECT_EQ(it == counts.end() ? 0 : it->second, 1) << "record " << id;
  }
}

}  // namespace
}  // namespace vantrel_test
