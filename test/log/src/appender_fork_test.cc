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
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/child_process.h"
#include "support/test_record.h"
#include "support/waiting_lines.h"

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

// The logging process, in a child of its own so that its default appender
// and exit hook are fresh: half its records, a fork whose child runs
// child_body and ends with exit(), then the other half.
int RunParentAroundAFork(const VantrelLogConfig& config,
                         void (*child_body)(const VantrelLogConfig&)) {
  return RunInChild([&] {
    zet_vantrel_appender_open(config);
    // Still in the mapped block when the child is made.
    WriteMarked("parent#", 0, kRecords / 2);
    const pid_t child = fork();
    if (child == 0) {
      g_forked_child = true;
      child_body(config);
      exit(0);
    }
    if (child < 0 || WaitBounded(child, 10000) != 0) return 3;
    WriteMarked("parent#", kRecords / 2, kRecords);
    zet_vantrel_appender_close();
    return 0;
  });
}

// Every record of each tag is in the log files once, and they decode.
void ExpectEachOnce(const std::string& text, const std::vector<std::string>& tags) {
  EXPECT_EQ(text.find("<undecodable"), std::string::npos);
  for (const std::string& tag : tags) {
    const std::map<int, int> counts = CountMarkedRecords(text, tag);
    EXPECT_EQ(counts.size(), static_cast<size_t>(kRecords)) << tag;
    for (const auto& [id, count] : counts) EXPECT_EQ(count, 1) << tag << id;
  }
}

void UseTheInheritedAppender(const VantrelLogConfig&) {
  WriteMarked("child#", 0, 10);
  zet_vantrel_appender_flush();
  zet_vantrel_appender_flush_sync();
  zet_vantrel_appender_setmode(kAppenderSync);
  zet_vantrel_appender_setmode(kAppenderAsync);
}

TEST(AppenderFork, ChildThatExitsLeavesTheParentsAppenderAlone) {
  AppenderLogDirs dirs;
  ASSERT_EQ(RunParentAroundAFork(dirs.Config(kAppenderAsync), &UseTheInheritedAppender), 0);

  const std::string text = DecodedLogs(dirs.log_dir());
  ExpectEachOnce(text, {"parent#"});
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

void OpenAnAppenderOfItsOwn(const VantrelLogConfig& config) {
  zet_vantrel_appender_close();
  zet_vantrel_appender_open(config);
  WriteMarked("own#", 0, kRecords);
  zet_vantrel_appender_close();
}

// The child closes the inherited default appender and opens one of its own
// on the same directory: the parent still owns the cache file, so the
// child's block is on the heap; the records of both are in the day's file.
TEST(AppenderFork, ChildOpensAnAppenderOfItsOwn) {
#ifdef VANTREL_TESTS_UNDER_QEMU
  GTEST_SKIP() << "qemu-user cannot start threads in the child of a multithreaded fork";
#endif
  AppenderLogDirs dirs;
  ASSERT_EQ(RunParentAroundAFork(dirs.Config(kAppenderAsync), &OpenAnAppenderOfItsOwn), 0);

  const std::string text = DecodedLogs(dirs.log_dir());
  ExpectEachOnce(text, {"parent#", "own#"});
  EXPECT_NE(text.find("is in use by another appender, records are not crash-safe"),
            std::string::npos);
}

// A child forked while lines of the parent's writers wait for the one that
// appends them (it waits for the buffer, held here as a file append holds
// it) has a copy of those waiting lines and of the held role, with none of
// their threads: its own records are dropped at once, its flush and close
// do nothing, and it ends; the parent's waiting records still arrive.
TEST(AppenderFork, ChildForkedWhileLinesWaitEnds) {
  constexpr int kWriters = 3;
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(kAppenderAsync);
  ASSERT_EQ(RunInChild([&] {
              VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
              VantrelLoggerInfo_t info =
                  TestRecord(kLevelInfo, "fork", "appender_fork_test.cc", "Write");
              int child_status = 0;
              {
                WaitingLineCount waiting;
                BufferHold hold(*appender);
                std::vector<std::thread> writers;
                for (int t = 0; t < kWriters; ++t) {
                  writers.emplace_back([&, t] {
                    appender->Write(&info, ("waiting#" + std::to_string(t) + "#").c_str());
                  });
                }
                if (!waiting.AtLeast(kWriters - 1)) return 4;
                const pid_t child = fork();
                if (child == 0) {
                  g_forked_child = true;
                  appender->Write(&info, "child#0# dropped");
                  appender->FlushSync();
                  appender->Close();
                  exit(0);
                }
                child_status = child < 0 ? -3 : WaitBounded(child, 10000);
                hold.Release();
                for (std::thread& writer : writers) writer.join();
              }
              VantrelLoggerAppender::Release(appender);
              return child_status == 0 ? 0 : 3;
            }),
            0);

  const std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_EQ(CountMarkedRecords(text, "waiting#").size(), static_cast<size_t>(kWriters));
  EXPECT_TRUE(CountMarkedRecords(text, "child#").empty());
}

}  // namespace
}  // namespace vantrel_test
