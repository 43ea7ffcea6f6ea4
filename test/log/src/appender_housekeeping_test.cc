// Old-file deletion and cache moves, on directories whose entries carry
// prepared modification times; the wall clock is held still during a scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/appender_clock.h"
#include "log/src/appender_fs.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"

using vantrel_test::AppenderDirs;
using vantrel_test::PathExists;
using vantrel_test::ReadFile;
using vantrel_test::WriteFileBytes;

namespace {

// The second that FixedWallClock reports and that SetMtime counts ages back from. StillClock sets
// it, so a test must have a StillClock alive before it calls SetMtime or builds a name from this
// value.
time_t g_now;
void FixedWallClock(timeval* tv) {
  tv->tv_sec = g_now;
  tv->tv_usec = 0;
}

// Holds the wall clock at the current second while it lives.
class StillClock {
 public:
  // The second is stored before the clock is installed, so the first reading through
  // FixedWallClock already returns it. Without a still clock, a second passing between SetMtime
  // and the scan would tip the entries placed exactly on a limit.
  StillClock() {
    g_now = time(nullptr);
    SetAppenderClocksForTest(&FixedWallClock, nullptr);
  }
  ~StillClock() { SetAppenderClocksForTest(nullptr, nullptr); }
};

// Gives path a modification time age seconds before the held second; a negative age lies in the
// future, so -100 gives g_now + 100. A failed ASSERT here leaves only this helper, and the calling
// test goes on.
void SetMtime(const std::string& path, long long age) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = g_now - age;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

enum Kind { kFile, kDumpDir };
// One directory entry for the deletion scan: its age in seconds, and whether the scan is expected
// to remove it.
struct Entry {
  const char* name;
  Kind kind;
  long long age;
  bool removed;
};

TEST(AppenderHousekeepingTest, DeletionTakesAgedLogFilesAndDumpDirectories) {
  // Ten days in seconds. The test never passes it to the appender, so it has to equal the maximum
  // age the appender starts with. The limit is exclusive: an age of 864000 stays, 864001 goes.
  const long long kMax = 864000;
  // Age alone is not enough. A file must end in exactly ".vexa", case included, and a directory
  // must have a name of eight digits, which need not form a real date (99999999 goes). The date in
  // a name plays no part: app_20220805.vexa stays because its modification time is within the
  // limit.
  const Entry entries[] = {
      {"app_20220805.vexa", kFile, kMax, false},
      {"app_20220804.vexa", kFile, kMax + 1, true},
      {"other_20220804.vexa", kFile, kMax + 1, true},
      {"app_20220803.vexa.bak", kFile, kMax + 100, false},
      {"app_20220803.VEXA", kFile, kMax + 100, false},
      {"app_20220803xvexa", kFile, kMax + 100, false},
      {"future.vexa", kFile, -100, false},
      {"young.vexa", kFile, 10, false},
      {"app.mmap3", kFile, kMax + 100, false},
      {"loose.dump", kFile, kMax + 100, false},
      {"20220801", kDumpDir, kMax + 1, true},
      {"99999999", kDumpDir, kMax + 1, true},
      {"20220802", kDumpDir, kMax, false},
      {"2022080", kDumpDir, kMax + 100, false},
      {"202208011", kDumpDir, kMax + 100, false},
      {"2022-08-", kDumpDir, kMax + 100, false},
      {"dir.vexa", kDumpDir, kMax + 100, false},
  };
  // The same table runs against both directories, each time with fresh ones, since the first scan
  // has already removed entries.
  for (bool cache_dir : {false, true}) {
    AppenderDirs dirs;
    StillClock clock;
    const std::string dir = cache_dir ? dirs.cache_dir() : dirs.log_dir();
    for (const Entry& e : entries) {
      const std::string path = dir + "/" + e.name;
      if (e.kind == kFile) {
        WriteFileBytes(path, "x");
      } else {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        // Puts a file inside, so removing the directory must also remove its contents; a bare
        // rmdir would fail.
        WriteFileBytes(path + "/20220801120000_1.dump", "d");
      }
      // Must come after the writes above: creating the dump inside a directory updates that
      // directory's modification time and would make it look new.
      SetMtime(path, e.age);
    }
    AppenderTestAccess::DelTimeoutFile(dirs.appender(), dir);
    for (const Entry& e : entries) {
      EXPECT_EQ(PathExists(dir + "/" + e.name), !e.removed) << e.name;
    }
  }
}

TEST(AppenderHousekeepingTest, DeletionReadsTheMaximumAgeWhenItRuns) {
  AppenderDirs dirs;
  StillClock clock;
  const std::string path = dirs.log_dir() + "/app_20220805.vexa";
  WriteFileBytes(path, "x");
  // One second over two days, 172801: younger than the starting maximum, so the first scan keeps
  // the file, but older than the 172800 set below, so the second scan takes it.
  SetMtime(path, 2 * 86400 + 1);
  AppenderTestAccess::DelTimeoutFile(dirs.appender(), dirs.log_dir());
  EXPECT_TRUE(PathExists(path));
  dirs.appender().SetMaxAliveDuration(2 * 86400);
  AppenderTestAccess::DelTimeoutFile(dirs.appender(), dirs.log_dir());
  EXPECT_FALSE(PathExists(path));
}

TEST(AppenderHousekeepingTest, DeletionOfMissingDirectoryDoesNothing) {
  AppenderDirs dirs;
  // Two unusable arguments: a path that does not exist, and a regular file where a directory is
  // expected, which must survive.
  AppenderTestAccess::DelTimeoutFile(dirs.appender(), dirs.root() + "/missing");
  WriteFileBytes(dirs.root() + "/plain", "x");
  AppenderTestAccess::DelTimeoutFile(dirs.appender(), dirs.root() + "/plain");
  EXPECT_TRUE(PathExists(dirs.root() + "/plain"));
}

struct MoveEntry {
  const char* name;
  long long age;
  bool moved;
};

struct MoveCase {
  const char* what;
  int cachedays;
  const char* prefix;
  std::vector<MoveEntry> entries;
};

// A file is due once its age reaches cachedays * 86400, inclusive: with 2 days, 172800 moves and
// 172799 stays. A modification time in the future (-50) also counts as due. Unlike deletion, the
// move accepts app_20220801xvexa, whose suffix lacks the dot.
TEST(AppenderHousekeepingTest, CacheMoveAppendsDueFilesToTheLogDirectory) {
  const std::vector<MoveCase> cases = {
      {"cachedays 2",
       2,
       "app",
       {{"app_20220805.vexa", 2 * 86400, true},
        {"app_20220806.vexa", 2 * 86400 - 1, false},
        {"app_20220801.vexa", -50, true},
        {"other_20220801.vexa", 9 * 86400, false},
        {"app_20220801xvexa", 9 * 86400, true},
        {"app.mmap3", 9 * 86400, false}}},
      {"cachedays 0 makes every candidate due", 0, "app", {{"app_20220807.vexa", 1, true}}},
      {"negative cachedays", -3, "app", {{"app_20220807.vexa", 1, true}}},
      {"empty prefix takes every log name",
       1,
       "",
       {{"app_20220801.vexa", 2 * 86400, true}, {"x_20220801.vexa", 2 * 86400, true}}},
  };
  for (const MoveCase& c : cases) {
    AppenderDirs dirs;
    StillClock clock;
    dirs.config().cachedays = c.cachedays;
    for (const MoveEntry& e : c.entries) {
      WriteFileBytes(dirs.cache_dir() + "/" + e.name, std::string("cache:") + e.name);
      // The log directory already holds a file of the same name, so the check below tells an
      // append ("log;cache:...") from an overwrite, and an entry left alone still reads "log;".
      WriteFileBytes(dirs.log_dir() + "/" + e.name, "log;");
      SetMtime(dirs.cache_dir() + "/" + e.name, e.age);
    }
    AppenderTestAccess::MoveOldFiles(dirs.appender(), dirs.cache_dir(), dirs.log_dir(), c.prefix);
    for (const MoveEntry& e : c.entries) {
      const std::string cached = dirs.cache_dir() + "/" + e.name;
      const std::string logged = dirs.log_dir() + "/" + e.name;
      EXPECT_EQ(PathExists(cached), !e.moved) << c.what << ": " << e.name;
      EXPECT_EQ(ReadFile(logged), e.moved ? std::string("log;cache:") + e.name : "log;")
          << c.what << ": " << e.name;
    }
  }
}

TEST(AppenderHousekeepingTest, CacheMoveIntoSameDirectoryDoesNothing) {
  AppenderDirs dirs;
  StillClock clock;
  const std::string path = dirs.cache_dir() + "/app_20220801.vexa";
  WriteFileBytes(path, "c");
  AppenderTestAccess::MoveOldFiles(dirs.appender(), dirs.cache_dir(), dirs.cache_dir(), "app");
  // Two empty paths are equal as well and take the same early way out.
  AppenderTestAccess::MoveOldFiles(dirs.appender(), "", "", "app");
  EXPECT_EQ(ReadFile(path), "c");
}

// A candidate that cannot be appended ends the scan: it and every candidate
// after it stay for the next open.
TEST(AppenderHousekeepingTest, FailedAppendKeepsTheCandidateAndTheRest) {
  AppenderDirs dirs;
  StillClock clock;
  for (const char* name : {"app_20220801.vexa", "app_20220802.vexa", "app_20220803.vexa"}) {
    WriteFileBytes(dirs.cache_dir() + "/" + name, std::string("cached:") + name);
  }
  // The scan follows the directory's listing order, which need not be alphabetical, so the test
  // asks which candidate comes first and blocks that one.
  const std::vector<std::string> order = vantrel_test::NamesInListingOrder(dirs.cache_dir());
  ASSERT_EQ(order.size(), 3u);
  // The first candidate's target cannot be opened for appending.
  ASSERT_EQ(mkdir((dirs.log_dir() + "/" + order[0]).c_str(), 0755), 0);
  AppenderTestAccess::MoveOldFiles(dirs.appender(), dirs.cache_dir(), dirs.log_dir(), "app");
  for (const std::string& name : order) {
    EXPECT_EQ(ReadFile(dirs.cache_dir() + "/" + name), "cached:" + name) << name;
  }
  // Only the later two are checked for absence: order[0] exists in the log directory as the
  // blocking directory made above.
  EXPECT_FALSE(PathExists(dirs.log_dir() + "/" + order[1]));
  EXPECT_FALSE(PathExists(dirs.log_dir() + "/" + order[2]));
}

// The destination argument does not decide where a file lands: the move is told "elsewhere", yet
// the file arrives in the appender's configured log directory.
TEST(AppenderHousekeepingTest, MoveTargetsTheAppendersOwnLogDirectory) {
  AppenderDirs dirs;
  StillClock clock;
  const std::string elsewhere = dirs.root() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  WriteFileBytes(dirs.cache_dir() + "/app_20220801.vexa", "c");
  AppenderTestAccess::MoveOldFiles(dirs.appender(), dirs.cache_dir(), elsewhere, "app");
  EXPECT_EQ(ReadFile(dirs.log_dir() + "/app_20220801.vexa"), "c");
  EXPECT_FALSE(PathExists(elsewhere + "/app_20220801.vexa"));
}

// Passed through a global because the probe is a plain function and cannot capture a value.
uintmax_t g_available;
AppenderSpace PlentyOfSpace(const std::string&) {
  AppenderSpace space;
  space.capacity = space.free = space.available = g_available;
  return space;
}

// The move runs while a synchronous appender has today's cache file open:
// it never removes a file that is still written to, so no piece after the
// move is lost.
TEST(AppenderHousekeepingTest, CacheMoveBesideASynchronousAppenderLosesNoPiece) {
  struct Case {
    const char* what;
    int cachedays;
    bool moved;  // today's cache file went to the log directory
  };
  const Case cases[] = {
      {"caching still applies: the file stays", 1, false},
      {"caching no longer applies: closed first, then moved", 0, true},
  };
  for (const Case& c : cases) {
    AppenderDirs dirs;
    StillClock clock;
    // 2 GiB. The ull suffix matters: 2 << 30 does not fit a 32-bit int.
    g_available = 2ull << 30;
    FsSpaceProbe previous = SetFsSpaceProbeForTest(&PlentyOfSpace);
    dirs.config().mode = kAppenderSync;
    // Both cases start with caching on, so that "before;" goes to the cache directory and its file
    // is left open; the case's own value is set only afterwards.
    dirs.config().cachedays = 1;
    // Built from the held second, so the name matches the day file the appender picks, even when
    // the test runs across midnight.
    const std::string name = "app" + vantrel_test::DateSuffix(g_now) + ".vexa";
    const std::string cached = dirs.cache_dir() + "/" + name;
    const std::string logged = dirs.log_dir() + "/" + name;
    AppenderTestAccess::Log2File(dirs.appender(), "before;", false);
    ASSERT_EQ(ReadFile(cached), "before;") << c.what;
    ASSERT_NE(AppenderTestAccess::File(dirs.appender()), nullptr);
    SetMtime(cached, 0);  // written this second: due at once

    dirs.config().cachedays = c.cachedays;
    AppenderTestAccess::MoveOldFiles(dirs.appender(), dirs.cache_dir(), dirs.log_dir(), "app");
    // Shows where the appender writes after the move: still the cache file in the first case, the
    // moved file in the log directory in the second, behind "before;".
    AppenderTestAccess::Log2File(dirs.appender(), "after;", false);
    SetFsSpaceProbeForTest(previous);

    const std::string kept = c.moved ? ReadFile(logged) : ReadFile(cached);
    EXPECT_EQ(kept, "before;after;") << c.what;
    // Together with the next check: the day's file exists in exactly one of the two directories,
    // so the move leaves no second copy.
    EXPECT_EQ(PathExists(cached), !c.moved) << c.what;
    EXPECT_EQ(PathExists(logged), c.moved) << c.what;
  }
}

}  // namespace
