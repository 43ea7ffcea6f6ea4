// The default appender behind the flat interface: its open/close cycle, the
// forwarding functions with and without an open appender, and the exit hook.
// Each test leaves the default appender closed.
#include "log/src/default_appender.h"

#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/zet_vantrel_log.h"
#include "console_observer.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/default_appender_access.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/test_record.h"

namespace {

using vantrel_test::AppenderLogDirs;
using vantrel_test::DecodedLogs;
using vantrel_test::kCollectOnly;

void WriteRecord(const char* text, VantrelLogLevel level = kLevelInfo) {
  VantrelLoggerInfo_t info =
      vantrel_test::TestRecord(level, "test", "default_appender_test.cc", "WriteRecord");
  zet_vantrel_Write(&info, text);
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(DefaultAppenderTest, WithoutOpenAppenderForwardersDoNothing) {
  zet_vantrel_appender_close();  // nothing open: does nothing
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(zet_vantrel_appender_get_current_log_path(buf, sizeof buf));
  EXPECT_FALSE(zet_vantrel_appender_get_current_log_cache_path(buf, sizeof buf));
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
  EXPECT_STREQ(zet_vantrel_dump("abc", 3), "");
  std::vector<std::string> paths{"kept"};
  EXPECT_FALSE(zet_vantrel_appender_getfilepath_from_timespan(0, "app", paths));
  EXPECT_FALSE(zet_vantrel_appender_make_logfile_name(0, "app", paths));
  EXPECT_EQ(paths, std::vector<std::string>{"kept"});
  zet_vantrel_appender_flush();
  zet_vantrel_appender_flush_sync();
  zet_vantrel_appender_setmode(kAppenderSync);
  zet_vantrel_appender_set_max_file_size(1);
  zet_vantrel_appender_set_max_alive_duration(86400);
  EXPECT_EQ(DefaultAppenderForTest(), nullptr);

  // Nothing of that is kept for the next open.
  AppenderLogDirs dirs;
  zet_vantrel_appender_open(dirs.Config(kAppenderAsync));
  VantrelLoggerAppender* appender = DefaultAppenderForTest();
  ASSERT_NE(appender, nullptr);
  EXPECT_EQ(AppenderTestAccess::Config(*appender).mode, kAppenderAsync);
  EXPECT_EQ(AppenderTestAccess::MaxFileSize(*appender), 0u);
  EXPECT_EQ(AppenderTestAccess::MaxAliveDuration(*appender), 864000);
  EXPECT_TRUE(AppenderTestAccess::WriterRunning(*appender));
  zet_vantrel_appender_close();
}

// A fresh process: records before the first open and after a close are
// dropped; a second open leaves a notice in the first appender's file and
// changes nothing else; an open after a close uses its own directory.
TEST(DefaultAppenderTest, OpenCloseCycle) {
  AppenderLogDirs first, second, third;
  int status = vantrel_test::RunInChild([&] {
    WriteRecord("before any open");
    zet_vantrel_appender_open(first.Config(kAppenderSync));
    WriteRecord("into the first");
    zet_vantrel_appender_open(second.Config(kAppenderAsync));
    WriteRecord("still the first");
    zet_vantrel_appender_close();
    zet_vantrel_appender_close();
    WriteRecord("after the close");
    zet_vantrel_appender_open(third.Config(kAppenderSync));
    WriteRecord("into the third");
    zet_vantrel_appender_close();
    return 0;
  });
  ASSERT_EQ(status, 0);

  std::string first_text = DecodedLogs(first.log_dir());
  EXPECT_FALSE(Contains(first_text, "before any open"));
  EXPECT_TRUE(Contains(first_text, "into the first"));
  EXPECT_TRUE(Contains(first_text, "still the first"));
  EXPECT_TRUE(Contains(first_text, "appender has already been opened. _dir:" + second.log_dir() +
                                        " _nameprefix:app"));
  EXPECT_FALSE(Contains(first_text, "after the close"));
  EXPECT_FALSE(Contains(first_text, "into the third"));
  EXPECT_EQ(vantrel_test::LogBytes(second.log_dir()), 0u);
  std::string third_text = DecodedLogs(third.log_dir());
  EXPECT_TRUE(Contains(third_text, "into the third"));
  EXPECT_FALSE(Contains(third_text, "after the close"));
}

// Echo chosen before the open applies to the opened appender, but not to the
// lines its open writes; the choice stays for later opens until changed.
TEST(DefaultAppenderTest, ConsoleChoiceBeforeOpenApplies) {
  for (bool echo : {true, false}) {
    SCOPED_TRACE(echo ? "echo on" : "echo off");
    AppenderLogDirs dirs;
    zet_vantrel_appender_set_console_log(echo);
    vantrel_test::ConsoleCapture console;
    zet_vantrel_appender_open(dirs.Config(kAppenderSync));
    EXPECT_TRUE(console.Lines().empty()) << console.Lines()[0].text;
    WriteRecord("echoed record", kLevelWarn);
    zet_vantrel_appender_close();
    zet_vantrel_appender_open(dirs.Config(kAppenderSync));
    WriteRecord("echoed after reopening", kLevelWarn);
    zet_vantrel_appender_close();

    std::vector<vantrel_test::ConsoleLine> lines = console.Lines();
    std::vector<std::string> echoed;
    for (const vantrel_test::ConsoleLine& line : lines) {
      if (!Contains(line.text, "echoed")) continue;
      echoed.push_back(line.text);
      EXPECT_EQ(line.priority, kLevelWarn + 2);
      EXPECT_EQ(line.tag, "test");
    }
    ASSERT_EQ(echoed.size(), echo ? 2u : 0u);
    if (echo) {
      EXPECT_TRUE(Contains(echoed[0], "echoed record"));
      EXPECT_TRUE(Contains(echoed[1], "echoed after reopening"));
    }
  }
}

TEST(DefaultAppenderTest, PathGetters) {
  AppenderLogDirs dirs;
  zet_vantrel_appender_open(dirs.Config(kAppenderSync));
  char one = 'x';
  EXPECT_TRUE(zet_vantrel_appender_get_current_log_path(&one, 1));
  EXPECT_EQ(one, '\0');
  char buf[1024];
  EXPECT_FALSE(zet_vantrel_appender_get_current_log_path(buf, 0));
  EXPECT_FALSE(zet_vantrel_appender_get_current_log_path(nullptr, sizeof buf));
  ASSERT_TRUE(zet_vantrel_appender_get_current_log_path(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), dirs.log_dir());
  EXPECT_FALSE(zet_vantrel_appender_get_current_log_cache_path(buf, sizeof buf));
  zet_vantrel_appender_close();
}

// The synchronous flush reaches the open block at once (in a mode without a
// writer thread, which could otherwise have written it first).
TEST(DefaultAppenderTest, FlushSyncWritesOpenBlock) {
  AppenderLogDirs dirs;
  zet_vantrel_appender_open(dirs.Config(kCollectOnly));
  WriteRecord("waiting in the buffer");
  zet_vantrel_appender_flush_sync();
  std::string text = DecodedLogs(dirs.log_dir());
  zet_vantrel_appender_close();
  EXPECT_TRUE(Contains(text, "waiting in the buffer"));
}

// At a normal exit the exit hook closes the open default appender, so its
// last asynchronous records reach the file; after a close it does nothing.
TEST(DefaultAppenderTest, ExitHookClosesOpenAppender) {
  AppenderLogDirs open_at_exit, closed_before;
  ASSERT_EQ(vantrel_test::RunInChild([&] {
              zet_vantrel_appender_open(open_at_exit.Config(kAppenderAsync));
              WriteRecord("last words");
              return 0;
            }),
            0);
  EXPECT_TRUE(Contains(DecodedLogs(open_at_exit.log_dir()), "last words"));

  ASSERT_EQ(vantrel_test::RunInChild([&] {
              zet_vantrel_appender_open(closed_before.Config(kAppenderAsync));
              WriteRecord("closed properly");
              zet_vantrel_appender_close();
              return 0;
            }),
            0);
  EXPECT_TRUE(Contains(DecodedLogs(closed_before.log_dir()), "closed properly"));
}

// The close's last flush stops at a seam until the process is exiting.
int g_in_flush[2] = {-1, -1};    // the flush tells the test it is stopped
int g_exiting[2] = {-1, -1};     // an exit handler tells the flush to go on
std::atomic<bool> g_closing{false};

// Fires in the flush of zet_vantrel_appender_close alone: the appender no
// longer counts as open (the path query fails) only once that close holds
// the close mutex.
void StopInTheClosingFlush(AppenderCrashPoint point) {
  char path[16];
  if (point != kCrashBlockClosed || !g_closing.load() ||
      zet_vantrel_appender_get_current_log_path(path, sizeof(path))) {
    return;
  }
  g_closing.store(false);
  char c = 'x';
  if (write(g_in_flush[1], &c, 1) != 1) return;
  pollfd p = {g_exiting[0], POLLIN, 0};
  poll(&p, 1, 10000);
  // Gives an exit that does not wait the time to end the process first.
  usleep(100 * 1000);
}

void LetTheFlushGoOn() {
  char c = 'x';
  if (write(g_exiting[1], &c, 1) != 1) return;
}

// exit() while zet_vantrel_appender_close runs on another thread: the exit
// hook waits for that close, so its last block reaches the file before the
// process ends.
TEST(DefaultAppenderTest, ExitHookWaitsForACloseOnAnotherThread) {
  AppenderLogDirs dirs;
  const int status = vantrel_test::RunInChild([&] {
    if (pipe(g_in_flush) != 0 || pipe(g_exiting) != 0) return 3;
    zet_vantrel_appender_open(dirs.Config(kAppenderAsync));
    WriteRecord("written before the close");
    SetAppenderCrashSeamForTest(&StopInTheClosingFlush);
    std::thread([] {
      g_closing.store(true);
      zet_vantrel_appender_close();
    }).detach();
    pollfd p = {g_in_flush[0], POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return 4;
    // Runs before the appender's exit hook, which was registered earlier.
    atexit(&LetTheFlushGoOn);
    return 0;
  });
  ASSERT_EQ(status, 0);
  std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_TRUE(Contains(text, "written before the close")) << text;
  EXPECT_TRUE(Contains(text, "$$$$$$$$$$"));
}

// Re-enters the default appender once from inside its file output (which
// reports on the console), so the thread is left with a recursion notice
// waiting for its next write.
bool g_reentered = false;
void ReenterOnce(int, const char*, const char*) {
  if (g_reentered) return;
  g_reentered = true;
  WriteRecord("re-entering record");
}

// On the main thread the thread-local objects are gone before the exit hook
// runs; the hook's closing line must not reach for the waiting notice then.
TEST(DefaultAppenderTest, ExitHookAfterAReentryOnTheMainThread) {
  AppenderLogDirs dirs;
  const std::string blocker = dirs.root() + "/blocker";
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  VantrelLogConfig config = dirs.Config(kAppenderSync);
  config.logdir = blocker + "/log";  // no file can be opened below a regular file
  int status = vantrel_test::RunInChild([&] {
    zet_vantrel_appender_open(config);
    vantrel_console_set_observer(&ReenterOnce);
    WriteRecord("outer record");
    return g_reentered ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
