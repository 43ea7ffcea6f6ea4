// Log file names: date and index, the index rule under a maximum size, the
// listing of a day's files and the two path queries.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/appender_naming.h"
#include "support/appender_test_access.h"

using vantrel_test::AppenderDirs;
using vantrel_test::LocalNoon;
using vantrel_test::PathExists;
using vantrel_test::WriteFileBytes;

namespace {

// These tests pin down how the appender names a day's log files and how it answers questions about
// their paths. Each one that touches files builds fresh AppenderDirs, puts files of known name and
// size in the log or cache directory, then calls the naming helpers through AppenderTestAccess or
// the public queries on the appender. The helpers take a date or a dated prefix, so they can use
// this fixed day. The timespan queries count days back from the present, so their tests read the
// clock and build the expected names from it.
const timeval kAug5 = LocalNoon(2022, 8, 5);

// The result is true when the first name must sort before the second. A plain byte comparison
// would put _9 before _10, because '9' is greater than '1', yet the longer name has to win. Equal
// names give false both ways, as a strict ordering for sorting requires.
TEST(AppenderNamingTest, CompareFileNamesPutsGreatestIndexFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool a_first;
  };
  const Case cases[] = {
      {"app_20220805_10.vexa", "app_20220805_9.vexa", true},
      {"app_20220805_9.vexa", "app_20220805_10.vexa", false},
      {"app_20220805_1.vexa", "app_20220805.vexa", true},
      {"app_20220805_9.vexa", "app_20220805_8.vexa", true},
      {"app_20220805_8.vexa", "app_20220805_8.vexa", false},
      {"", "", false},
      // Bytes compare unsigned: 0xff is greater than 'z'.
      {"app_\xff", "app_z", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(__CompareFileNames(c.a, c.b), c.a_first) << c.a << " vs " << c.b;
  }
}

// One appender and one directory serve all the steps, so the 100-byte file written midway is still
// there when the maximum changes.
TEST(AppenderNamingTest, NameCarriesDateAndIndexOnlyWithMaximumSize) {
  AppenderDirs dirs;
  VantrelLoggerAppender& a = dirs.appender();
  const std::string dir = dirs.log_dir();

  EXPECT_EQ(AppenderTestAccess::MakeLogFileName(a, kAug5, dir, "app"),
            dir + "/app_20220805.vexa");
  EXPECT_EQ(AppenderTestAccess::MakeLogFileNamePrefix(kAug5, "app"), "app_20220805");

  // Without a maximum size a full file never moves the name on.
  WriteFileBytes(dir + "/app_20220805.vexa", std::string(100, 'x'));
  EXPECT_EQ(AppenderTestAccess::MakeLogFileName(a, kAug5, dir, "app"),
            dir + "/app_20220805.vexa");

  // 100 bytes exceed the maximum of 10, so the name moves from the plain form to _1.
  a.SetMaxFileSize(10);
  EXPECT_EQ(AppenderTestAccess::MakeLogFileName(a, kAug5, dir, "app"),
            dir + "/app_20220805_1.vexa");
  // Zero switches the limit off again, and the name returns to the plain form although the file is
  // still larger than 10 bytes.
  a.SetMaxFileSize(0);
  EXPECT_EQ(AppenderTestAccess::MakeLogFileName(a, kAug5, dir, "app"),
            dir + "/app_20220805.vexa");
}

// The length counts the terminating zero, so a buffer of 8 holds 7 characters and a buffer of 1
// gives an empty string. A length of full.size() loses the last character, and one more byte is
// the first that fits the whole path.
TEST(AppenderNamingTest, NameIsCutToTheOutputBuffer) {
  AppenderDirs dirs;
  const std::string full = dirs.log_dir() + "/app_20220805.vexa";
  for (unsigned int len : {1u, 2u, 8u, static_cast<unsigned int>(full.size()),
                           static_cast<unsigned int>(full.size() + 1)}) {
    std::string made =
        AppenderTestAccess::MakeLogFileName(dirs.appender(), kAug5, dirs.log_dir(), "app", len);
    EXPECT_EQ(made, full.substr(0, len - 1)) << len;
  }
}

// One row describes both directories before the call and the index expected from them. A plain
// name without a number counts as index 0.
struct IndexCase {
  const char* what;
  std::vector<std::pair<std::string, size_t>> log_files;  // name, size
  std::vector<std::pair<std::string, size_t>> cache_files;
  // The comparison is strict: 100 bytes under a maximum of 100 stay at the same index, and 101
  // move to the next.
  uint64_t max_size;
  long index;
  // Names made as directories in the cache directory.
  std::vector<std::string> cache_subdirs = {};
};

// The greatest name across both directories sets the index, and only the size under that name
// decides whether to add one. With _2 at 60 bytes in each directory, 120 exceeds 100 and the
// result is 3. With a 500-byte plain file and a 1-byte _4 in the cache, the plain file's size is
// ignored and the result is 4.
TEST(AppenderNamingTest, NextIndexFollowsGreatestNameAndItsSize) {
  const std::vector<IndexCase> cases = {
      {"no file of the day", {}, {}, 100, 0},
      {"plain name larger than maximum", {{"app_20220805.vexa", 101}}, {}, 100, 1},
      {"plain name exactly the maximum", {{"app_20220805.vexa", 100}}, {}, 100, 0},
      {"index 10 wins over 9",
       {{"app_20220805_9.vexa", 500}, {"app_20220805_10.vexa", 5}},
       {},
       100,
       10},
      {"index 10 full", {{"app_20220805_9.vexa", 5}, {"app_20220805_10.vexa", 101}}, {}, 100, 11},
      {"sizes of both directories add up",
       {{"app_20220805_2.vexa", 60}},
       {{"app_20220805_2.vexa", 60}},
       100,
       3},
      {"greatest name only in the cache directory",
       {{"app_20220805.vexa", 500}},
       {{"app_20220805_4.vexa", 1}},
       100,
       4},
      {"index text that is not a number", {{"app_20220805_old.vexa", 1}}, {}, 100, 0},
      {"index text with a number then letters", {{"app_20220805_7x.vexa", 1}}, {}, 100, 7},
      {"other days and prefixes do not count",
       {{"app_20220804_5.vexa", 500}, {"other_20220805_6.vexa", 500}},
       {},
       100,
       0},
      {"extension without a dot before it", {{"app_20220805xvexa", 200}}, {}, 100, 1},
      // The same name as a directory has no size to add.
      {"empty file, directory of that name in the cache",
       {{"app_20220805_2.vexa", 0}},
       {},
       100,
       2,
       {"app_20220805_2.vexa"}},
      {"full file, directory of that name in the cache",
       {{"app_20220805_2.vexa", 101}},
       {},
       100,
       3,
       {"app_20220805_2.vexa"}},
  };
  for (const IndexCase& c : cases) {
    // New directories for each row keep the files of one row from counting in the next.
    AppenderDirs dirs;
    for (const auto& f : c.log_files) {
      WriteFileBytes(dirs.log_dir() + "/" + f.first, std::string(f.second, 'l'));
    }
    for (const auto& f : c.cache_files) {
      WriteFileBytes(dirs.cache_dir() + "/" + f.first, std::string(f.second, 'c'));
    }
    for (const std::string& name : c.cache_subdirs) {
      ASSERT_EQ(mkdir((dirs.cache_dir() + "/" + name).c_str(), 0755), 0) << name;
    }
    dirs.appender().SetMaxFileSize(c.max_size);
    // The prefix already carries the date, which is why files of another day or another prefix
    // leave the index at 0.
    EXPECT_EQ(AppenderTestAccess::GetNextFileIndex(dirs.appender(), "app_20220805"), c.index)
        << c.what;
  }
}

// A name is taken when it starts with the prefix, ends in the extension letters and leads to a
// regular file. The ".bak" name fails on its ending, while "xvexa" passes without a dot.
TEST(AppenderNamingTest, ListingTakesRegularFilesAndLinksToThem) {
  AppenderDirs dirs;
  const std::string dir = dirs.log_dir();
  WriteFileBytes(dir + "/app_20220805.vexa", "a");
  WriteFileBytes(dir + "/app_20220805xvexa", "b");
  WriteFileBytes(dir + "/app_20220805.vexa.bak", "c");
  WriteFileBytes(dirs.root() + "/target", "d");
  ASSERT_EQ(symlink((dirs.root() + "/target").c_str(), (dir + "/app_20220805_1.vexa").c_str()), 0);
  // symlink succeeds even though the target does not exist. This dangling link and the directory
  // below have matching names, so only the file type check can leave them out.
  ASSERT_EQ(symlink((dirs.root() + "/missing").c_str(), (dir + "/app_20220805_2.vexa").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/app_20220805_3.vexa").c_str(), 0755), 0);

  // The entry already in the vector shows that the listing appends and does not clear.
  std::vector<std::string> names = {"kept"};
  AppenderTestAccess::GetFileNamesByPrefix(dir, "app_20220805", names);
  // Directory order is unspecified, so the found names are sorted before comparing, and "kept"
  // stays in front. In byte order '.' comes before '_' and '_' before 'x'.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "app_20220805.vexa", "app_20220805_1.vexa",
                                             "app_20220805xvexa"}));

  std::vector<std::string> none;
  // A missing directory and a regular file given as the directory both add nothing.
  AppenderTestAccess::GetFileNamesByPrefix(dirs.root() + "/no_such_dir", "app", none);
  AppenderTestAccess::GetFileNamesByPrefix(dir + "/app_20220805.vexa", "app", none);
  EXPECT_TRUE(none.empty());
}

// The cache file has the greater index but is still listed second, so the directory decides the
// order before the name does. The file with the other prefix must not appear.
TEST(AppenderNamingTest, TimespanQueryListsTodayLogDirectoryFirst) {
  AppenderDirs dirs;
  timeval now;
  gettimeofday(&now, nullptr);
  const std::string day = "app" + vantrel_test::DateSuffix(now.tv_sec);
  WriteFileBytes(dirs.log_dir() + "/" + day + ".vexa", "l");
  WriteFileBytes(dirs.cache_dir() + "/" + day + "_1.vexa", "c");
  WriteFileBytes(dirs.log_dir() + "/other" + vantrel_test::DateSuffix(now.tv_sec) + ".vexa", "o");

  std::vector<std::string> paths = {"earlier"};
  EXPECT_TRUE(dirs.appender().GetfilepathFromTimespan(0, "app", paths));
  EXPECT_EQ(paths, (std::vector<std::string>{"earlier", dirs.log_dir() + "/" + day + ".vexa",
                                             dirs.cache_dir() + "/" + day + "_1.vexa"}));

  // Yesterday has no files: still true, nothing appended.
  std::vector<std::string> yesterday;
  EXPECT_TRUE(dirs.appender().GetfilepathFromTimespan(1, "app", yesterday));
  EXPECT_TRUE(yesterday.empty());
}

// The log path is the answer even when no file exists yet. The cache path comes in only when the
// cache directory holds the day's file, alone or after the log path if both exist.
TEST(AppenderNamingTest, MakeLogfileNameChoosesWhereTheDayGoes) {
  timeval now;
  gettimeofday(&now, nullptr);
  const std::string day = "app" + vantrel_test::DateSuffix(now.tv_sec) + ".vexa";
  struct Case {
    const char* what;
    bool with_cache;
    bool in_log, in_cache;
    std::vector<std::string> expected;  // "L" log path, "C" cache path
  };
  const Case cases[] = {
      {"no cache directory, no file", false, false, false, {"L"}},
      {"cache directory, no file anywhere", true, false, false, {"L"}},
      {"only in the cache directory", true, false, true, {"C"}},
      {"in both", true, true, true, {"L", "C"}},
      {"only in the log directory", true, true, false, {"L"}},
  };
  for (const Case& c : cases) {
    AppenderDirs dirs(c.with_cache);
    const std::string log_path = dirs.log_dir() + "/" + day;
    const std::string cache_path = dirs.cache_dir() + "/" + day;
    if (c.in_log) WriteFileBytes(log_path, "l");
    if (c.in_cache) WriteFileBytes(cache_path, "c");
    std::vector<std::string> expected;
    // The letters become full paths here because the directories differ for each row.
    for (const std::string& which : c.expected) {
      expected.push_back(which == "L" ? log_path : cache_path);
    }
    std::vector<std::string> paths;
    EXPECT_TRUE(dirs.appender().MakeLogfileName(0, "app", paths)) << c.what;
    EXPECT_EQ(paths, expected) << c.what;
  }
}

// 50 bytes exceed the maximum of 10, so the query answers with _1. It only names the file, and the
// last check shows that nothing was created.
TEST(AppenderNamingTest, MakeLogfileNameNamesTheNextIndexWhenTheDayIsFull) {
  AppenderDirs dirs(false);
  timeval now;
  gettimeofday(&now, nullptr);
  const std::string day = "app" + vantrel_test::DateSuffix(now.tv_sec);
  WriteFileBytes(dirs.log_dir() + "/" + day + ".vexa", std::string(50, 'x'));
  dirs.appender().SetMaxFileSize(10);
  std::vector<std::string> paths;
  EXPECT_TRUE(dirs.appender().MakeLogfileName(0, "app", paths));
  EXPECT_EQ(paths, (std::vector<std::string>{dirs.log_dir() + "/" + day + "_1.vexa"}));
  EXPECT_FALSE(PathExists(paths[0]));
}

// The span is in days, and 100000 of them reach back over 270 years, to before 1970. These calls
// come first, while the log directory is still set, so the span alone causes the refusal. After
// the clear, span 0 is refused for the directory alone.
TEST(AppenderNamingTest, QueriesRefuseEmptyLogDirectoryAndHugeSpans) {
  AppenderDirs dirs;
  std::vector<std::string> paths;
  EXPECT_FALSE(dirs.appender().GetfilepathFromTimespan(100000, "app", paths));
  EXPECT_FALSE(dirs.appender().MakeLogfileName(100000, "app", paths));
  dirs.config().logdir.clear();
  EXPECT_FALSE(dirs.appender().GetfilepathFromTimespan(0, "app", paths));
  EXPECT_FALSE(dirs.appender().MakeLogfileName(0, "app", paths));
  // All four refused calls shared this vector, so a refusal must leave the output untouched.
  EXPECT_TRUE(paths.empty());
}

// A null prefix acts as an empty one, and the underscore before the date remains.
TEST(AppenderNamingTest, NullPrefixNamesFilesWithoutPrefix) {
  AppenderDirs dirs;
  EXPECT_EQ(AppenderTestAccess::MakeLogFileName(dirs.appender(), kAug5, dirs.log_dir(), nullptr),
            dirs.log_dir() + "/_20220805.vexa");
  std::vector<std::string> paths;
  EXPECT_TRUE(dirs.appender().MakeLogfileName(0, nullptr, paths));
  EXPECT_EQ(paths.size(), 1u);
}

}  // namespace
