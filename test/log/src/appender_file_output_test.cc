// File output: which day's file a piece goes to, roll-back of failed writes,
// the cache file's move into the log directory, and clock jumps.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "comm/zet_vantrel_log.h"
#include "log/src/appender_clock.h"
#include "log/src/appender_fs.h"
#include "support/appender_test_access.h"
#include "support/child_process.h"
#include "support/console_capture.h"

using vantrel_test::AppenderDirs;
using vantrel_test::DateSuffix;
using vantrel_test::PathExists;
using vantrel_test::ReadFile;
using vantrel_test::WriteFileBytes;

namespace {

// FakeSpace reads this on each call and reports it for capacity, free and available space alike,
// whatever directory is asked about. A test can therefore change the space at any moment by
// assigning it.
uintmax_t g_available;
AppenderSpace FakeSpace(const std::string&) {
  AppenderSpace space;
  space.capacity = space.free = space.available = g_available;
  return space;
}

// The wall clock in seconds and the tick in milliseconds move only when a test assigns them, and
// independently of each other. That is how a test makes a clock jump: it steps one without the
// other.
time_t g_now;
uint64_t g_tick;
void FakeWall(timeval* tv) {
  tv->tv_sec = g_now;
  tv->tv_usec = 0;
}
uint64_t FakeTick() { return g_tick; }

// Stands in for the clocks and the free space while it lives.
class FakeEnvironment {
 public:
  // The tests declare this after AppenderDirs, so it is destroyed first and the real clocks and
  // probe are back before the directories' object goes. Starting from the real time keeps the fake
  // clock close to what was seen before it was installed. The constructor resets all three
  // globals, so a test must set its own values after this object exists.
  FakeEnvironment() {
    g_now = time(nullptr);
    g_tick = 1000000;
    g_available = 2ull << 30;
    SetAppenderClocksForTest(&FakeWall, &FakeTick);
    previous_ = SetFsSpaceProbeForTest(&FakeSpace);
  }
  ~FakeEnvironment() {
    SetAppenderClocksForTest(nullptr, nullptr);
    SetFsSpaceProbeForTest(previous_);
  }

 private:
  FsSpaceProbe previous_;
};

// One piece written while files may not grow past limit bytes (the write
// fails part-way, as on a full disk).
void Log2FileWithSizeLimit(VantrelLoggerAppender& appender, const std::string& bytes,
                           rlim_t limit) {
  // By default SIGXFSZ kills the process when a write passes the size limit. With the signal
  // ignored, the write returns an error instead, which is the failure the appender has to handle.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
  // limit, whereas a lowered hard limit could not be restored below. The limit holds for the whole
  // process, so it stays in force just for the one Log2File call.
  limited.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  AppenderTestAccess::Log2File(appender, bytes, false);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, SIG_DFL);
}

std::string DayFile(const std::string& dir, time_t when) {
  return dir + "/app" + DateSuffix(when) + ".vexa";
}

// One starting state and the files expected after writing the piece "P". The letters show order as
// well as place: with "L" in the log file and "C" in the cache file, "LCP" means the cached bytes
// landed behind the log's own and the new piece came last. A null after-value means the file must
// not exist.
struct RouteCase {
  const char* what;
  bool with_cache;
  int cachedays;
  uintmax_t available;
  const char* log_before;    // null: no log file of the day
  const char* cache_before;  // null: no cache file of the day
  bool move;
  const char* log_after;
  const char* cache_after;
};

TEST(AppenderFileOutputTest, PieceGoesToTheDaysFileOfTheRightDirectory) {
  const uintmax_t kEnough = 2ull << 30;
  // One byte below 2^30. Together with the row for exactly 2^30, which still caches, it pins the
  // threshold as inclusive.
  const uintmax_t kShort = (1ull << 30) - 1;
  const RouteCase cases[] = {
      {"no cache directory", false, 1, kEnough, nullptr, nullptr, true, "P", nullptr},
      {"caching applies", true, 1, kEnough, nullptr, nullptr, true, nullptr, "P"},
      {"exactly 2^30 available", true, 1, 1ull << 30, nullptr, nullptr, true, nullptr, "P"},
      {"too little space", true, 1, kShort, nullptr, nullptr, true, "P", nullptr},
      {"cachedays 0", true, 0, kEnough, nullptr, nullptr, true, "P", nullptr},
      {"log file exists", true, 1, kEnough, "L", nullptr, true, "LP", nullptr},
      {"cache file moved after the writer's piece", true, 1, kEnough, "L", "C", true, "LCP",
       nullptr},
      {"cache file kept on the synchronous road", true, 1, kEnough, "L", "C", false, "L", "CP"},
      {"cache file kept while caching applies", true, 1, kEnough, nullptr, "C", true, nullptr,
       "CP"},
      {"cache file moved once space runs short", true, 1, kShort, nullptr, "C", true, "CP",
       nullptr},
      {"cache file still used with cachedays 0", true, 0, kEnough, nullptr, "C", false, nullptr,
       "CP"},
  };
  for (const RouteCase& c : cases) {
    AppenderDirs dirs(c.with_cache);
    FakeEnvironment env;
    // This has to follow the construction of env, which sets the available space back to 2 GiB.
    g_available = c.available;
    dirs.config().mode = kAppenderAsync;
    dirs.config().cachedays = c.cachedays;
    const std::string log_path = DayFile(dirs.log_dir(), g_now);
    const std::string cache_path = DayFile(dirs.cache_dir(), g_now);
    if (c.log_before) WriteFileBytes(log_path, c.log_before);
    if (c.cache_before) WriteFileBytes(cache_path, c.cache_before);

    AppenderTestAccess::Log2File(dirs.appender(), "P", c.move);
    // In asynchronous mode the file is closed again after each piece, so the contents read below
    // are complete on disk.
    EXPECT_EQ(AppenderTestAccess::File(dirs.appender()), nullptr) << c.what;

    EXPECT_EQ(PathExists(log_path), c.log_after != nullptr) << c.what;
    if (c.log_after) EXPECT_EQ(ReadFile(log_path), c.log_after) << c.what;
    // Without a cache directory the rows' cache_after says nothing, so the cache path is checked
    // only when there is one.
    if (c.with_cache) {
      EXPECT_EQ(PathExists(cache_path), c.cache_after != nullptr) << c.what;
      if (c.cache_after) EXPECT_EQ(ReadFile(cache_path), c.cache_after) << c.what;
    }
  }
}

TEST(AppenderFileOutputTest, UnusableLogDirectoryFallsBackToTheCacheDirectory) {
  for (bool with_cache : {true, false}) {
    AppenderDirs dirs(with_cache);
    FakeEnvironment env;
    dirs.config().mode = kAppenderAsync;
    // With cachedays 0 and no cache file present, the piece would normally go to the log
    // directory. Finding it in the cache directory therefore proves the fallback and not ordinary
    // caching.
    dirs.config().cachedays = 0;
    // A plain file where the log directory should be: nothing opens below it.
    ASSERT_EQ(rmdir(dirs.log_dir().c_str()), 0);
    WriteFileBytes(dirs.log_dir(), "");
    vantrel_test::ConsoleCapture console;
    AppenderTestAccess::Log2File(dirs.appender(), "P", true);
    // With no cache directory there is nowhere left for the piece, and only the console report can
    // be checked.
    if (with_cache) {
      EXPECT_EQ(ReadFile(DayFile(dirs.cache_dir(), g_now)), "P");
    }
    bool reported = false;
    for (const auto& line : console.Lines()) {
      // The 20 is ENOTDIR, the error for opening a path below a plain file. The report must name
      // the log path that was tried first, even where the cache directory then took the piece.
      reported |= line.text.find("open file error:20 Not a directory, path:" +
                                 DayFile(dirs.log_dir(), g_now)) != std::string::npos;
    }
    EXPECT_TRUE(reported) << with_cache;
  }
}

TEST(AppenderFileOutputTest, FailedWriteIsCutBackAndMarked) {
  AppenderDirs dirs(false);
  FakeEnvironment env;
  dirs.config().mode = kAppenderAsync;
  const std::string path = DayFile(dirs.log_dir(), g_now);
  const std::string before(600, 'o');
  WriteFileBytes(path, before);

  vantrel_test::ConsoleCapture console;
  // The file holds 600 bytes and the limit is 1000, so 400 of the 700 bytes fit before the write
  // fails. Cutting back to 600 removes those and also makes room under the limit for the error
  // mark that is appended next.
  Log2FileWithSizeLimit(dirs.appender(), std::string(700, 'P'), 1000);

  const std::string after = ReadFile(path);
  EXPECT_EQ(after.substr(0, 600), before);
  EXPECT_EQ(after.find('P'), std::string::npos);
  EXPECT_NE(after.find("\nwrite file error:"), std::string::npos);
  EXPECT_LT(after.size(), 1000u);
  bool reported = false;
  for (const auto& line : console.Lines()) reported |= line.text.find("write file error:") != std::string::npos;
  EXPECT_TRUE(reported);
}

// A failed write cuts back only its own bytes, also when another process
// appended to the file since this appender's last write (the synchronous
// mode keeps its file open).
TEST(AppenderFileOutputTest, FailedWriteKeepsWhatAnotherProcessAppended) {
  AppenderDirs dirs(false);
  FakeEnvironment env;
  dirs.config().mode = kAppenderSync;
  const std::string path = DayFile(dirs.log_dir(), g_now);
  AppenderTestAccess::Log2File(dirs.appender(), std::string(10, 'A'), false);
  ASSERT_NE(AppenderTestAccess::File(dirs.appender()), nullptr);
  // A separate process appends through its own handle, so this appender's open file gets no hint
  // that the length went from 10 to 110.
  ASSERT_EQ(vantrel_test::RunInChild([&] {
              FILE* other = fopen(path.c_str(), "ab");
              return other != nullptr && fputs(std::string(100, 'B').c_str(), other) >= 0 &&
                             fclose(other) == 0
                         ? 0
                         : 3;
            }),
            0);

  // From 110 bytes, 190 of the 700 fit under the limit of 300 before the failure. The cut must go
  // back to 110, the length just before this write; going back to 10, where this appender last
  // stopped, would destroy the other process's 100 bytes.
  Log2FileWithSizeLimit(dirs.appender(), std::string(700, 'P'), 300);

  const std::string after = ReadFile(path);
  EXPECT_EQ(after.substr(0, 110), std::string(10, 'A') + std::string(100, 'B'));
  EXPECT_EQ(after.find('P'), std::string::npos);
  EXPECT_NE(after.find("\nwrite file error:"), std::string::npos);
}

TEST(AppenderFileOutputTest, VanishedLogDirectoryIsMadeAgain) {
  AppenderDirs dirs(false);
  FakeEnvironment env;
  dirs.config().mode = kAppenderAsync;
  std::error_code ec;
  // The directory was there when the appender was set up, so this write has to create it again
  // before it can open the file.
  std::filesystem::remove_all(dirs.log_dir(), ec);
  AppenderTestAccess::Log2File(dirs.appender(), "P", false);
  EXPECT_EQ(ReadFile(DayFile(dirs.log_dir(), g_now)), "P");
}

TEST(AppenderFileOutputTest, ClockJumpForwardLeavesANotice) {
  struct Case {
    long long wall_step;
    uint64_t tick_step_ms;
    bool notice;
  };
  // The rows fit one rule: a notice appears when the wall clock gained more than 300 seconds on
  // the tick clock. A step of 301 s against 1 s of ticks gains exactly 300 and stays silent, 302
  // gains 301 and is noted, and an hour on both clocks gains nothing.
  const Case cases[] = {
      {86400, 1000, true}, {301, 1000, false}, {302, 1000, true}, {3600, 3600 * 1000, false},
  };
  for (const Case& c : cases) {
    AppenderDirs dirs(false);
    FakeEnvironment env;
    dirs.config().mode = kAppenderAsync;
    const time_t first = g_now;
    AppenderTestAccess::Log2File(dirs.appender(), "A", false);
    g_now += c.wall_step;
    g_tick += c.tick_step_ms;
    AppenderTestAccess::Log2File(dirs.appender(), "B", false);

    // After a step of a day this is a new file, while after a short step it is usually the same
    // one, already holding "A". The checks therefore look for the notice anywhere and for "B" at
    // the very end.
    std::string second = ReadFile(DayFile(dirs.log_dir(), g_now));
    bool has_notice = second.find("[F][ last log file:" + DayFile(dirs.log_dir(), first)) !=
                      std::string::npos;
    EXPECT_EQ(has_notice, c.notice) << c.wall_step;
    EXPECT_EQ(second.back(), 'B');
    if (c.notice) {
      char expected[128];
      // The wall difference is given in seconds and the tick difference in milliseconds, so the
      // first row expects ", time_diff:86400, tick_diff:1000".
      snprintf(expected, sizeof(expected), ", time_diff:%lld, tick_diff:%llu\n", c.wall_step,
               static_cast<unsigned long long>(c.tick_step_ms));
      EXPECT_NE(second.find(expected), std::string::npos) << second;
    }
  }
}

TEST(AppenderFileOutputTest, ClockGoneBackKeepsWritingToTheLastFile) {
  AppenderDirs dirs(false);
  FakeEnvironment env;
  dirs.config().mode = kAppenderAsync;
  const time_t first = g_now;
  AppenderTestAccess::Log2File(dirs.appender(), "A", false);
  g_now = first - 86400;
  AppenderTestAccess::Log2File(dirs.appender(), "B", false);
  EXPECT_EQ(ReadFile(DayFile(dirs.log_dir(), first)), "AB");
  EXPECT_FALSE(PathExists(DayFile(dirs.log_dir(), g_now)));
  // The write made under the earlier clock must not move the remembered time back, since later
  // pieces are compared with it.
  EXPECT_EQ(AppenderTestAccess::LastOpenTime(dirs.appender()), first);

  g_now = first + 86400;
  AppenderTestAccess::Log2File(dirs.appender(), "C", false);
  // The wall clock ran a day ahead while the tick stood still, so a jump notice can precede the
  // piece. Only the last byte is compared.
  EXPECT_EQ(ReadFile(DayFile(dirs.log_dir(), g_now)).back(), 'C');
}

TEST(AppenderFileOutputTest, SynchronousFileStaysOpenUntilTheDateChanges) {
  AppenderDirs dirs(false);
  FakeEnvironment env;
  dirs.config().mode = kAppenderSync;
  tm local = {};
  localtime_r(&g_now, &local);
  // Fixing the start at 20:00 local time makes the steps below independent of when the test runs:
  // two hours later is still the same date, and three more hours reach 01:00 of the next.
  local.tm_hour = 20;
  local.tm_min = 0;
  local.tm_sec = 0;
  g_now = mktime(&local);
  const time_t first = g_now;
  AppenderTestAccess::Log2File(dirs.appender(), "A", false);
  EXPECT_NE(AppenderTestAccess::File(dirs.appender()), nullptr);
  g_now += 2 * 3600;  // 22:00, same day, well past the tick clock
  AppenderTestAccess::Log2File(dirs.appender(), "B", false);
  // The exact "AB" also shows that no jump notice is written while the file stays open, although
  // the wall clock gained two hours on the tick.
  EXPECT_EQ(ReadFile(DayFile(dirs.log_dir(), first)), "AB");
  g_now += 3 * 3600;  // next day
  AppenderTestAccess::Log2File(dirs.appender(), "C", false);
  EXPECT_EQ(ReadFile(DayFile(dirs.log_dir(), first)), "AB");
  EXPECT_EQ(ReadFile(DayFile(dirs.log_dir(), g_now)).back(), 'C');

  // A mode other than 0 and 1 never closes either.
  dirs.config().mode = static_cast<VantrelAppenderMode>(2);
  AppenderTestAccess::Log2File(dirs.appender(), "D", false);
  EXPECT_NE(AppenderTestAccess::File(dirs.appender()), nullptr);
}

// Another process's move of the day's cache file (a copy, then the removal)
// while this appender keeps the file open: the next piece goes to the day's
// file, not into the removed one, where no reader finds it.
TEST(AppenderFileOutputTest, PieceAfterAMoveTookTheOpenFileAwayGoesToThePath) {
  AppenderDirs dirs(true);
  FakeEnvironment env;
  dirs.config().mode = kAppenderSync;
  dirs.config().cachedays = 1;
  const std::string cache_path = DayFile(dirs.cache_dir(), g_now);
  const std::string log_path = DayFile(dirs.log_dir(), g_now);

  AppenderTestAccess::Log2File(dirs.appender(), "A", false);
  ASSERT_NE(AppenderTestAccess::File(dirs.appender()), nullptr);
  // The byte can be read while the appender still holds the file open, so a synchronous piece is
  // not left in the stream's buffer.
  ASSERT_EQ(ReadFile(cache_path), "A");
  std::filesystem::copy_file(cache_path, log_path);
  // Removing the name leaves the appender's open handle valid, and a write through it would
  // succeed into a file without a path. The appender has to notice this itself, because no error
  // would tell it.
  ASSERT_EQ(unlink(cache_path.c_str()), 0);

  // The log directory has the day's file now, so the piece follows the moved bytes there.
  AppenderTestAccess::Log2File(dirs.appender(), "B", false);
  EXPECT_EQ(ReadFile(log_path), "AB");
  EXPECT_FALSE(PathExists(cache_path));
}

TEST(AppenderFileOutputTest, AppendFileMovesOrRefuses) {
  AppenderDirs dirs;
  const std::string src = dirs.root() + "/src";
  const std::string dst = dirs.root() + "/dst";
  const std::string big(10000, 's');  // more than one copy chunk
  struct Case {
    const char* what;
    const char* src_content;  // null: missing
    const char* dst_content;  // null: missing
    bool same_path;
    bool result;
    std::string dst_after;  // "-": still missing
  };
  // An empty source counts as moved without creating the destination. A missing source and a move
  // onto itself are refused, and neither may change what is there. The large source checks that
  // the chunks arrive complete and in order behind the existing byte.
  const Case cases[] = {
      {"empty source", "", nullptr, false, true, "-"},
      {"missing source", nullptr, "d", false, false, "d"},
      {"same path", "s", nullptr, true, false, "-"},
      {"new destination", "abc", nullptr, false, true, "abc"},
      {"existing destination", "abc", "xyz", false, true, "xyzabc"},
      {"large source", big.c_str(), "x", false, true, "x" + big},
  };
  for (const Case& c : cases) {
    // Both paths are shared by all rows, so leftovers of the previous row must go first.
    remove(src.c_str());
    remove(dst.c_str());
    if (c.src_content) WriteFileBytes(src, c.src_content);
    if (c.dst_content) WriteFileBytes(dst, c.dst_content);
    EXPECT_EQ(AppenderTestAccess::AppendFile(src, c.same_path ? src : dst), c.result) << c.what;
    // A move that succeeded leaves neither the source nor its intent record.
    EXPECT_EQ(PathExists(src), c.src_content != nullptr && !c.result) << c.what;
    EXPECT_FALSE(PathExists(src + ".move")) << c.what;
    if (c.dst_after == "-") {
      EXPECT_FALSE(PathExists(dst)) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dst), c.dst_after) << c.what;
    }
  }
  EXPECT_FALSE(AppenderTestAccess::AppendFile("", ""));
}

TEST(AppenderFileOutputTest, MarkNamesProcessThreadAndTime) {
  char mark[512];
  AppenderTestAccess::GetMarkInfo(mark, sizeof(mark));
  char expected[64];
  snprintf(expected, sizeof(expected), "[%jd,%jd][", zet_vantrel_pid(), zet_vantrel_tid());
  // Searching backwards from position 0 can match only at the start, so this tests that the mark
  // begins with the process and thread ids.
  EXPECT_EQ(std::string(mark).rfind(expected, 0), 0u) << mark;
  EXPECT_EQ(mark[strlen(mark) - 1], ']');
}

}  // namespace
