// A forked child of a logging process: the appenders it inherits belong to
// the parent. Whatever the child calls on them and however it ends (exit()
// runs the default appender's exit hook), it writes, clears and closes
// nothing of the parent's, and every record the parent writes afterwards
// reaches the file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"
#include "support/appender_log_dirs.h"
#include "support/child_process.h"
#include "support/test_record.h"

namespace {
// Set in the forked grandchild: it ends with exit(), and a leak check there
// would count what the parent's threads (absent in a child) still hold.
bool g_forked_child = false;
}  // namespace

// LeakSanitizer asks this at exit; outside sanitizer builds nothing calls it.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
  return g_forked_child ? 1 : 0;
}

namespace vantrel_test {
namespace {

constexpr int kRecords = 1000;

void WriteMarked(const char* tag, int from, int to) {
  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "fork", "appender_fork_test.cc", "Write");
  for (int i = from; i < to; ++i) {
    zet_vantrel_Write(&info, (tag + std::to_string(i) + "# record text").c_str());
  }
}

// Waits at most timeout_ms for the child; kills it when it is still running.
int WaitBounded(pid_t pid, int timeout_ms) {
  int status = 0;
  for (int waited = 0; waited < timeout_ms; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

TEST(AppenderFork, ChildThatExitsLeavesTheParentsAppenderAlone) {
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(kAppenderAsync);
  // The logging process runs in a child of its own, so its default appender
  // and exit hook are fresh.
  const int status = RunInChild([&] {
    zet_vantrel_appender_open(config);
    // Still in the mapped block when the child is made.
    WriteMarked("parent#", 0, kRecords / 2);
    const pid_t child = fork();
    if (child == 0) {
      g_forked_child = true;
      WriteMarked("child#", 0, 10);
      zet_vantrel_appender_flush();
      zet_vantrel_appender_flush_sync();
      zet_vantrel_appender_setmode(kAppenderSync);
      zet_vantrel_appender_setmode(kAppenderAsync);
      exit(0);
    }
    if (child < 0 || WaitBounded(child, 10000) != 0) return 3;
    WriteMarked("parent#", kRecords / 2, kRecords);
    zet_vantrel_appender_close();
    return 0;
  });
  ASSERT_EQ(status, 0);

  const std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_EQ(text.find("<undecodable"), std::string::npos);
  const std::map<int, int> parent = CountMarkedRecords(text, "parent#");
  EXPECT_EQ(parent.size(), static_cast<size_t>(kRecords));
  for (const auto& [id, count] : parent) EXPECT_EQ(count, 1) << id;
  EXPECT_TRUE(CountMarkedRecords(text, "child#").empty());
  // One closing line: the parent's.
  size_t closings = 0;
  for (size_t at = text.find("$$$$$$$$$$"); at != std::string::npos;
       at = text.find("$$$$$$$$$$", at + 1)) {
    ++closings;
    at = text.find('\n', at);
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(closings, 1u);
}

}  // namespace
}  // namespace vantrel_test
