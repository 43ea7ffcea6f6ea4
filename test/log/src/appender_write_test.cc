// Write paths and writer thread of the appender, seen through the log files
// they produce (decoded independently) and the console lines they echo.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/unix/thread/condition.h"
#include "comm/unix/thread/lock.h"
#include "console_observer.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/console_capture.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

VantrelLoggerInfo_t Record(VantrelLogLevel level, int force_console = 0) {
  VantrelLoggerInfo_t info{};
  info.level = level;
  info.tag = "tag";
  info.filename = "/src/writer.cc";
  info.funcname = "Fn";
  info.line = 7;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = 11;
  info.tid = 12;
  info.maintid = 11;
  info.force_console = force_console;
  return info;
}

size_t Find(const std::string& text, const std::string& needle) { return text.find(needle); }

// Waits (bounded) until the decoded logs of dir contain needle.
bool EventuallyLogged(const std::string& dir, const std::string& needle) {
  for (int i = 0; i < 1000; ++i) {
    if (DecodedLogs(dir).find(needle) != std::string::npos) return true;
    usleep(10 * 1000);
  }
  return false;
}

// A wake-up is not remembered: it reaches the writer only while it waits.
// After its last pass the writer waits at once; a pause lets it get there.
void LetWriterSettle() { usleep(500 * 1000); }

// Owns an appender for the test and releases it at the end.
class AppenderUnderTest {
 public:
  explicit AppenderUnderTest(const VantrelLogConfig& config)
      : appender_(VantrelLoggerAppender::NewInstance(config)) {}
  ~AppenderUnderTest() { VantrelLoggerAppender::Release(appender_); }
  AppenderUnderTest(const AppenderUnderTest&) = delete;
  AppenderUnderTest& operator=(const AppenderUnderTest&) = delete;
  VantrelLoggerAppender* operator->() { return appender_; }
  VantrelLoggerAppender& operator*() { return *appender_; }

 private:
  VantrelLoggerAppender* appender_;
};

struct RoundTripCase {
  const char* name;
  VantrelAppenderMode mode;
  int compressmode;
};

class AppenderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AppenderRoundTrip, RecordsReachTheFileInOrder) {
  AppenderLogDirs dirs;
  VantrelLogConfig config = dirs.Config(GetParam().mode);
  config.compressmode = GetParam().compressmode;
  AppenderUnderTest appender(config);

  VantrelLoggerInfo_t info = Record(kLevelInfo);
  for (int i = 0; i < 50; ++i) {
    std::string text = "round trip record " + std::to_string(i);
    appender->Write(&info, text.c_str());
    if (GetParam().mode == kAppenderSync) {
      // Synchronous: in the file when Write returns.
      ASSERT_NE(Find(DecodedLogs(dirs.log_dir()), text), std::string::npos) << text;
    }
  }
  appender->Close();

  std::string text = DecodedLogs(dirs.log_dir());
  size_t last = 0;
  for (int i = 0; i < 50; ++i) {
    size_t at = Find(text, "][tag][writer.cc, Fn, 7][round trip record " + std::to_string(i) + "\n");
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_GT(at, last);
    last = at;
  }
  size_t closing = Find(text, "$$$$$$$$$$");
  ASSERT_NE(closing, std::string::npos);
  EXPECT_GT(closing, last);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AppenderRoundTrip,
    ::testing::Values(RoundTripCase{"AsyncDeflate", kAppenderAsync, kZlib},
                      RoundTripCase{"AsyncZstd", kAppenderAsync, kZstd},
                      RoundTripCase{"SyncDeflate", kAppenderSync, kZlib},
                      RoundTripCase{"SyncZstd", kAppenderSync, kZstd}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(AppenderWriter, FatalRecordAndFlushWakeTheWriter) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderAsync));
  LetWriterSettle();

  VantrelLoggerInfo_t fatal = Record(kLevelFatal);
  appender->Write(&fatal, "fatal record wakes");
  EXPECT_TRUE(EventuallyLogged(dirs.log_dir(), "fatal record wakes"));
  LetWriterSettle();

  VantrelLoggerInfo_t info = Record(kLevelInfo);
  appender->Write(&info, "flushed record");
  appender->Flush();
  EXPECT_TRUE(EventuallyLogged(dirs.log_dir(), "flushed record"));
}

TEST(AppenderWriter, FlushSyncWritesTheOpenBlockOnTheCaller) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kCollectOnly));
  VantrelLoggerInfo_t info = Record(kLevelInfo);
  appender->Write(&info, "collected record");
  EXPECT_EQ(AppenderTestAccess::WriterRunning(*appender), false);
  EXPECT_GT(AppenderTestAccess::BlockLength(*appender), 0u);

  appender->FlushSync();
  EXPECT_EQ(AppenderTestAccess::BlockLength(*appender), 0u);
  EXPECT_NE(Find(DecodedLogs(dirs.log_dir()), "collected record"), std::string::npos);
}

TEST(AppenderWriter, SetModeAsyncStartsTheWriter) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderSync));
  EXPECT_FALSE(AppenderTestAccess::WriterRunning(*appender));

  appender->SetMode(kAppenderAsync);
  EXPECT_TRUE(AppenderTestAccess::WriterRunning(*appender));
  LetWriterSettle();
  VantrelLoggerInfo_t fatal = Record(kLevelFatal);
  appender->Write(&fatal, "after mode change");
  EXPECT_TRUE(EventuallyLogged(dirs.log_dir(), "after mode change"));
}

// A writer started on a closed appender would outlive its close; held
// mutexes keep such a writer running where the test can see it.
TEST(AppenderWriter, SetModeAfterCloseStartsNoWriter) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderSync));
  appender->Close();
  {
    ScopedLock<Mutex> file_lock(AppenderTestAccess::FileMutex(*appender));
    ScopedLock<Mutex> buffer_lock(AppenderTestAccess::BufferMutex(*appender));
    appender->SetMode(kAppenderAsync);
    EXPECT_FALSE(AppenderTestAccess::WriterRunning(*appender));
  }
}

// Lines of printable noise that deflate cannot shrink much.
std::string NoiseLine(std::mt19937& rng, size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line;
  for (size_t i = 0; i < length; ++i) line += kAlphabet[rng() % 64];
  return line;
}

constexpr size_t kWakeLength = BUFFER_BLOCK_LENTH / 3;      // 51200
constexpr size_t kWarnLength = BUFFER_BLOCK_LENTH * 4 / 5;  // 122880

// A noise line for a block now `length` long that is to reach `limit`: long
// lines far from it, short ones close to it, so that the last length below
// the limit lies within a few dozen bytes of it.
std::string LineTowards(std::mt19937& rng, size_t length, size_t limit) {
  return NoiseLine(rng, limit - length > 6000 ? 4000 : 40);
}

// Records appended while the block is below 122880 bytes are stored as they
// are, up to the last one just below; from the limit on each becomes the warning.
TEST(AppenderWriter, FromTheLimitOnRecordsBecomeTheWarning) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kCollectOnly));
  VantrelLoggerInfo_t info = Record(kLevelInfo);
  std::mt19937 rng(42);
  std::vector<std::string> below;
  size_t length = AppenderTestAccess::BlockLength(*appender);
  size_t last_below = length;
  while (length < kWarnLength) {
    below.push_back("below #" + std::to_string(below.size()) + " " +
                    LineTowards(rng, length, kWarnLength));
    appender->Write(&info, below.back().c_str());
    last_below = length;
    length = AppenderTestAccess::BlockLength(*appender);
  }
  ASSERT_GT(last_below + 100, kWarnLength) << "the last record below came close to the limit";
  appender->Write(&info, "record past the limit");
  appender->FlushSync();

  std::string text = DecodedLogs(dirs.log_dir());
  for (const std::string& record : below) {
    ASSERT_NE(Find(text, record + "\n"), std::string::npos) << record.substr(0, 12);
  }
  EXPECT_EQ(Find(text, "record past the limit"), std::string::npos);
  EXPECT_NE(Find(text, "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: " +
                           std::to_string(length) + "\n"),
            std::string::npos);
}

// Waits on the appender's wake-up condition on a thread of its own. When the
// constructor returns the thread is inside its wait, so no later wake-up is lost.
class WakeWatcher {
 public:
  explicit WakeWatcher(VantrelLoggerAppender& appender)
      : cond_(AppenderTestAccess::WakeCondition(appender)), woken_future_(woken_.get_future()) {
    std::promise<void> waiting;
    std::future<void> waiting_future = waiting.get_future();
    thread_ = std::thread([this, &waiting] {
      ScopedLock<Mutex> lock(cond_.mutex());
      waiting.set_value();
      if (cond_.wait(lock, kBoundMs) == 0) woken_.set_value();
    });
    waiting_future.wait();
    // The thread holds the mutex until its wait releases it.
    ScopedLock<Mutex> inside(cond_.mutex());
  }
  ~WakeWatcher() {
    cond_.notifyAll();  // ends the wait if nothing else did
    thread_.join();
  }
  WakeWatcher(const WakeWatcher&) = delete;
  WakeWatcher& operator=(const WakeWatcher&) = delete;

  // True as soon as a wake-up has come; waits for one at most `bound`.
  bool Woken(std::chrono::milliseconds bound = std::chrono::milliseconds(0)) {
    return woken_future_.wait_for(bound) == std::future_status::ready;
  }

 private:
  static constexpr int64_t kBoundMs = 60000;
  Condition& cond_;
  std::promise<void> woken_;
  std::future<void> woken_future_;
  std::thread thread_;
};

// The append that leaves 51200 bytes or more in the block wakes the writer;
// none below does, up to the last one just below the limit.
TEST(AppenderWriter, AnAppendReachingAThirdOfTheBufferWakesTheWriter) {
  AppenderLogDirs dirs;
  // No writer thread in this mode: the watcher is the only one waiting.
  AppenderUnderTest appender(dirs.Config(kCollectOnly));
  WakeWatcher watcher(*appender);
  VantrelLoggerInfo_t info = Record(kLevelInfo);
  std::mt19937 rng(7);
  size_t length = AppenderTestAccess::BlockLength(*appender);
  size_t last_below = length;
  while (length < kWakeLength) {
    // Close to the limit, a wake-up gets time to show before the next append.
    const std::chrono::milliseconds settle(kWakeLength - length < 400 ? 20 : 0);
    ASSERT_FALSE(watcher.Woken(settle)) << "woken at " << length << " bytes";
    appender->Write(&info, LineTowards(rng, length, kWakeLength).c_str());
    last_below = length;
    length = AppenderTestAccess::BlockLength(*appender);
  }
  ASSERT_GT(last_below + 100, kWakeLength) << "the last append below came close to the limit";
  EXPECT_TRUE(watcher.Woken(std::chrono::seconds(30))) << "not woken at " << length << " bytes";
}

// Fills a stretch of the stack below the caller with '#', so that a write
// made next at the same depth finds the marks in whatever it leaves unset.
__attribute__((noinline)) void LeaveMarksOnTheStack() {
  volatile char marks[64 * 1024];
  for (size_t i = 0; i < sizeof(marks); ++i) marks[i] = '#';
}

// The line area is not cleared before a record is formatted into it: on both
// paths only the bytes the formatter wrote reach the file.
TEST(AppenderWriter, OnlyFormattedBytesLeaveTheLineArea) {
  for (VantrelAppenderMode mode : {kCollectOnly, kAppenderSync}) {
    AppenderLogDirs dirs;
    AppenderUnderTest appender(dirs.Config(mode));
    appender->FlushSync();
    const size_t opening = DecodedLogs(dirs.log_dir()).size();

    VantrelLoggerInfo_t info = Record(kLevelInfo);
    info.timestamp.tv_sec = 0;  // no time text: the whole line is known
    LeaveMarksOnTheStack();
    appender->Write(&info, "with a header");
    LeaveMarksOnTheStack();
    appender->Write(nullptr, "without a header");
    LeaveMarksOnTheStack();
    appender->Write(&info, "ending in its own newline\n");
    appender->FlushSync();

    EXPECT_EQ(DecodedLogs(dirs.log_dir()).substr(opening),
              "[I][][11, 12][tag][writer.cc, Fn, 7][with a header\n"
              "without a header\n"
              "[I][][11, 12][tag][writer.cc, Fn, 7][ending in its own newline\n")
        << "mode " << mode;
  }
}

TEST(AppenderWriter, ClosedAppenderDropsRecordsSilently) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderSync));
  appender->Close();
  unsigned long long bytes = LogBytes(dirs.log_dir());

  ConsoleCapture console;
  VantrelLoggerInfo_t info = Record(kLevelError, 1);
  errno = 4242;
  appender->Write(&info, "after close");
  EXPECT_EQ(errno, 4242);
  appender->WriteTips2File("%s", "tip after close");
  appender->FlushSync();
  EXPECT_TRUE(console.Lines().empty());
  EXPECT_EQ(LogBytes(dirs.log_dir()), bytes);
}

struct EchoCase {
  bool console_log;
  int force_console;
  bool echoed;
};

TEST(AppenderWriter, ConsoleEchoFollowsTheFlagAndTheRecord) {
  const EchoCase cases[] = {
      {false, 0, false},
      {false, 1, true},
      {false, 2, false},
      {true, 0, true},
  };
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderSync));
  for (const EchoCase& c : cases) {
    ConsoleCapture console;
    appender->SetConsoleLog(c.console_log);
    VantrelLoggerInfo_t info = Record(kLevelWarn, c.force_console);
    appender->Write(&info, "echo me");
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), c.echoed ? 1u : 0u) << c.console_log << "/" << c.force_console;
    if (c.echoed) {
      EXPECT_EQ(lines[0].priority, kLevelWarn + 2);
      EXPECT_EQ(lines[0].tag, "tag");
      EXPECT_NE(lines[0].text.find("echo me"), std::string::npos);
    }
  }
}

// Re-enters the appender from inside its console echo, as a failed check
// inside a write would, up to a chosen depth.
class ReentrantConsole {
 public:
  ReentrantConsole(VantrelLoggerAppender& appender, int reentries) {
    appender_ = &appender;
    remaining_ = reentries;
    previous_ = vantrel_console_set_observer(&Observe);
  }
  ~ReentrantConsole() { vantrel_console_set_observer(previous_); }
  ReentrantConsole(const ReentrantConsole&) = delete;
  ReentrantConsole& operator=(const ReentrantConsole&) = delete;

  static std::vector<ConsoleLine> lines;

 private:
  static void Observe(int prio, const char* tag, const char* text) {
    lines.push_back({prio, tag, text});
    if (remaining_ <= 0) return;
    --remaining_;
    VantrelLoggerInfo_t inner = Record(kLevelInfo, 1);
    appender_->Write(&inner, "inner record");
  }

  static VantrelLoggerAppender* appender_;
  static int remaining_;
  vantrel_console_observer_t previous_;
};

std::vector<ConsoleLine> ReentrantConsole::lines;
VantrelLoggerAppender* ReentrantConsole::appender_ = nullptr;
int ReentrantConsole::remaining_ = 0;

// A path below a regular file: no directory can be made or opened there.
std::string BlockedDir(const AppenderLogDirs& dirs) {
  std::string blocker = dirs.root() + "/blocker";
  FILE* f = fopen(blocker.c_str(), "w");
  if (f != nullptr) fclose(f);
  return blocker + "/log";
}

size_t CountContaining(const std::vector<ConsoleLine>& lines, const std::string& needle) {
  size_t n = 0;
  for (const ConsoleLine& line : lines) n += line.text.find(needle) != std::string::npos;
  return n;
}

TEST(AppenderRecursion, ReentryFromFileOutputBecomesANoticeBeforeTheNextRecord) {
  AppenderLogDirs dirs;
  VantrelLogConfig config = dirs.Config(kAppenderSync, true);
  config.logdir = BlockedDir(dirs);
  AppenderUnderTest appender(config);
  // With the file closed and no day's file in the cache directory, the next
  // piece tries the log directory first: that fails and is reported on the
  // console while the file mutex is held; the piece goes to the cache.
  AppenderTestAccess::CloseLogFile(*appender);
  for (const std::string& name : ListNames(dirs.cache_dir())) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vexa") == 0) {
      remove((dirs.cache_dir() + "/" + name).c_str());
    }
  }
  ReentrantConsole::lines.clear();
  {
    ReentrantConsole reentrant(*appender, 1);
    VantrelLoggerInfo_t outer = Record(kLevelInfo);
    appender->Write(&outer, "outer record");
  }
  const std::string notice = "ERROR!!! zet_vantrel_appender Recursive calls!!!, count:2";
  bool notice_echoed = false;
  for (const ConsoleLine& line : ReentrantConsole::lines) {
    if (line.text.find(notice) == std::string::npos) continue;
    notice_echoed = true;
    EXPECT_EQ(line.priority, kLevelFatal + 2);
    EXPECT_EQ(line.tag, "tag");
  }
  EXPECT_TRUE(notice_echoed);

  std::string before = DecodedLogs(dirs.cache_dir());
  EXPECT_NE(Find(before, "outer record"), std::string::npos);
  EXPECT_EQ(Find(before, "inner record"), std::string::npos);
  EXPECT_EQ(Find(before, notice), std::string::npos);

  VantrelLoggerInfo_t next = Record(kLevelInfo);
  appender->Write(&next, "next record");
  std::string after = DecodedLogs(dirs.cache_dir());
  size_t at = Find(after, notice);
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, Find(after, "outer record"));
  EXPECT_LT(at, Find(after, "next record"));
  EXPECT_EQ(Find(after, "inner record"), std::string::npos);
}

// A record that reaches the appender on the thread moving its block into the
// file (here from the console report of a log directory that cannot be
// opened) leaves the block alone: it neither waits for the held mutexes nor
// changes the block under the append, which reaches the file whole; the
// record becomes the recursion notice, written after the block.
TEST(AppenderRecursion, ReentryDuringAFlushLeavesTheBlockWhole) {
  AppenderLogDirs dirs;
  VantrelLogConfig config = dirs.Config(kCollectOnly, true);
  config.logdir = BlockedDir(dirs);
  AppenderUnderTest appender(config);
  VantrelLoggerInfo_t info = Record(kLevelInfo);
  appender->Write(&info, "record in the block");
  ReentrantConsole::lines.clear();
  {
    ReentrantConsole reentrant(*appender, 1);
    appender->FlushSync();
  }
  const std::string text = DecodedLogs(dirs.cache_dir());
  EXPECT_EQ(Find(text, "<undecodable"), std::string::npos) << text;
  const size_t record = Find(text, "record in the block");
  ASSERT_NE(record, std::string::npos);
  EXPECT_EQ(Find(text, "inner record"), std::string::npos);
  const size_t notice = Find(text, "ERROR!!! zet_vantrel_appender Recursive calls!!!, count:1");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_GT(notice, record);
}

TEST(AppenderRecursion, DeepReentryIsDroppedAndTheDepthUnwinds) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderSync));
  ReentrantConsole::lines.clear();
  {
    ReentrantConsole reentrant(*appender, 14);
    VantrelLoggerInfo_t outer = Record(kLevelInfo, 1);
    appender->Write(&outer, "outer record");
  }
  // Each nested call echoes before its depth is checked, also past 10 deep.
  EXPECT_EQ(CountContaining(ReentrantConsole::lines, "inner record"), 14u);
  // Only calls at depth 10 or less build notices.
  EXPECT_EQ(CountContaining(ReentrantConsole::lines, "Recursive calls!!!, count:11"), 0u);
  EXPECT_EQ(CountContaining(ReentrantConsole::lines, "Recursive calls!!!, count:10"), 1u);

  // Back at depth 0: the next record is written, not taken for a re-entry.
  ConsoleCapture console;
  VantrelLoggerInfo_t next = Record(kLevelInfo);
  appender->Write(&next, "record after unwinding");
  EXPECT_NE(Find(DecodedLogs(dirs.log_dir()), "record after unwinding"), std::string::npos);
  EXPECT_EQ(CountContaining(console.Lines(), "Recursive calls"), 0u);
}

TEST(AppenderWriter, ErrnoSurvivesAFailingFileWrite) {
  AppenderLogDirs dirs;
  VantrelLogConfig config = dirs.Config(kAppenderSync);
  config.logdir = BlockedDir(dirs);
  AppenderUnderTest appender(config);

  VantrelLoggerInfo_t info = Record(kLevelInfo);
  errno = 4242;
  appender->Write(&info, "cannot be stored");
  EXPECT_EQ(errno, 4242);
}

TEST(AppenderWriter, NoticesArePlainAndCut) {
  AppenderLogDirs dirs;
  AppenderUnderTest appender(dirs.Config(kAppenderSync));
  unsigned long long bytes = LogBytes(dirs.log_dir());
  appender->WriteTips2File("%s", "");
  EXPECT_EQ(LogBytes(dirs.log_dir()), bytes);

  std::string long_text(5000, 'n');
  appender->WriteTips2File("<%s>", long_text.c_str());
  std::string text = DecodedLogs(dirs.log_dir());
  size_t at = Find(text, "<nnn");
  ASSERT_NE(at, std::string::npos);
  std::string kept = "<" + std::string(4094, 'n');
  EXPECT_EQ(text.compare(at, kept.size(), kept), 0);
  EXPECT_EQ(Find(text, "<" + std::string(4095, 'n')), std::string::npos);
}

}  // namespace
}  // namespace vantrel_test
