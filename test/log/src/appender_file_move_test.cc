// Moves of the day's cache file into the log directory across a kill: a
// child writes records into the cache file and is killed with SIGKILL at a
// point inside the move (the writer's move once caching stops, or the
// housekeeping's); whatever comes next (an open, or a move of the same
// file) must leave every record in the files once. Also: intent records that
// are damaged or stale never make the code cut or remove data, and a copy cut
// short while another process appends to the same log file keeps that
// process's records.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "log/src/appender_clock.h"
#include "log/src/appender_file_move.h"
#include "log/src/appender_fs.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/block_fixture.h"
#include "support/child_process.h"
#include "support/crash_points.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

const char kTag[] = "moved#";
const char kOtherTag[] = "other#";
constexpr int kRecords = 200;  // about 40 KB of plain blocks: ten copy chunks
constexpr int kOtherRecords = 400;

// Every process of a test sees the same day and plenty of room for caching.
void FixedDay(timeval* tv) { *tv = LocalNoon(2026, 3, 14); }
AppenderSpace Plenty(const std::string&) {
  AppenderSpace space;
  space.capacity = space.free = space.available = 4ull << 30;
  return space;
}
void UseTestDayAndSpace() {
  SetAppenderClocksForTest(&FixedDay, nullptr);
  SetFsSpaceProbeForTest(&Plenty);
}

std::string DayFile(const std::string& dir) {
  timeval tv;
  FixedDay(&tv);
  return dir + "/app" + DateSuffix(tv.tv_sec) + ".vexa";
}

// Synchronous records that go into the day's cache file while caching applies.
VantrelLogConfig CachingConfig(const AppenderLogDirs& dirs) {
  VantrelLogConfig config = dirs.Config(kAppenderSync, true);
  config.cachedays = 1;
  return config;
}

void WriteAcked(VantrelLoggerAppender& appender, const char* tag, int count, int report_fd) {
  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "move", "appender_file_move_test.cc", "Write");
  for (int i = 0; i < count; ++i) {
    appender.Write(&info, (tag + std::to_string(i) + "# a record on its way to the log directory, "
                                                     "padded to a realistic length")
                              .c_str());
    ReportLine(report_fd, std::to_string(i));
  }
}

std::set<int> Acked(const ReportingChild& child) {
  std::set<int> acked;
  for (const std::string& line : child.lines()) acked.insert(std::stoi(line));
  return acked;
}

enum MoveKind { kWriterMove, kHousekeepingMove };

// The child: records into today's cache file, then the move, killed at the
// arrival-th arrival at point.
int WriteThenMove(const VantrelLogConfig& config, MoveKind kind, AppenderCrashPoint point,
                  int arrival, int report_fd) {
  UseTestDayAndSpace();
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  WriteAcked(*appender, kTag, kRecords, report_fd);
  AppenderTestAccess::Config(*appender).cachedays = 0;  // caching stops: the file moves
  KillAt(point, arrival);
  if (kind == kWriterMove) {
    AppenderTestAccess::Log2File(*appender, PlainBlock("the piece before the move\n"), true);
  } else {
    AppenderTestAccess::MoveOldFiles(*appender, config.cachedir, config.logdir, "app");
  }
  return 3;  // not killed
}

// A child killed inside the move; its acknowledged records.
std::set<int> KilledInMove(const AppenderLogDirs& dirs, MoveKind kind, AppenderCrashPoint point,
                           int arrival) {
  const VantrelLogConfig config = CachingConfig(dirs);
  ReportingChild child([&](int report_fd, int) {
    return WriteThenMove(config, kind, point, arrival, report_fd);
  });
  EXPECT_TRUE(child.Finish());
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << CrashPointName(point) << " " << child.ExitCode();
  EXPECT_TRUE(PathExists(DayFile(dirs.cache_dir())) ||
              PathExists(FileMoveIntentPath(DayFile(dirs.cache_dir()))));
  return Acked(child);
}

// Another process appending its records to the same day's log file.
std::set<int> OtherProcessAppends(const AppenderLogDirs& dirs) {
  ReportingChild other([&](int report_fd, int) {
    UseTestDayAndSpace();
    VantrelLoggerAppender* appender =
        VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderSync, false));
    WriteAcked(*appender, kOtherTag, kOtherRecords, report_fd);
    VantrelLoggerAppender::Release(appender);
    return 0;
  });
  EXPECT_TRUE(other.Finish());
  EXPECT_EQ(other.ExitCode(), 0);
  return Acked(other);
}

// An open of the same directories in a child (which resolves what the move
// left), whose own lines go where the cache file's state sends them.
void OpenAgain(const AppenderLogDirs& dirs) {
  EXPECT_EQ(RunInChild([&] {
              UseTestDayAndSpace();
              VantrelLogConfig config = CachingConfig(dirs);
              config.cachedays = 0;
              VantrelLoggerAppender* again = VantrelLoggerAppender::NewInstance(config);
              VantrelLoggerAppender::Release(again);
              return 0;
            }),
            0);
}

// A move of the cache file; one that is gone answers false (and drops its record).
void MoveAgain(const AppenderLogDirs& dirs) {
  const std::string source = DayFile(dirs.cache_dir());
  const bool had_source = PathExists(source);
  EXPECT_EQ(MoveFileInto(source, DayFile(dirs.log_dir())), had_source);
}

std::string AllDecoded(const AppenderLogDirs& dirs) {
  return DecodedLogs(dirs.log_dir()) + DecodedLogs(dirs.cache_dir());
}

// Each acknowledged record of tag in both directories exactly once (or, with
// at_least, once or more), and no other record of that tag.
void ExpectRecords(const std::string& text, const char* tag, const std::set<int>& acked,
                   bool at_least = false) {
  const std::map<int, int> counts = CountMarkedRecords(text, tag);
  for (int id : acked) {
    auto it = counts.find(id);
    const int count = it == counts.end() ? 0 : it->second;
    if (at_least) {
      EXPECT_GE(count, 1) << tag << id;
    } else {
      EXPECT_EQ(count, 1) << tag << id;
    }
  }
  EXPECT_EQ(counts.size(), acked.size()) << tag;
}

void ExpectEachOnceAndUndamaged(const AppenderLogDirs& dirs, const std::set<int>& acked) {
  const std::string text = AllDecoded(dirs);
  EXPECT_EQ(text.find("<undecodable"), std::string::npos);
  ExpectRecords(text, kTag, acked);
}

// After the last move the cache directory holds neither the file nor its record.
void ExpectMovedAway(const AppenderLogDirs& dirs) {
  EXPECT_FALSE(PathExists(DayFile(dirs.cache_dir())));
  EXPECT_FALSE(PathExists(FileMoveIntentPath(DayFile(dirs.cache_dir()))));
}

enum Recovery { kByOpen, kByMove };

struct KillCase {
  AppenderCrashPoint point;
  int arrival;
  const char* what;
};

const KillCase kKillCases[] = {
    {kCrashMoveIntentWritten, 1, "intent written, target untouched"},
    {kCrashMoveCopying, 1, "target grown, nothing copied"},
    {kCrashMoveCopying, 4, "three chunks copied"},
    {kCrashMoveCopied, 1, "whole copy, source still there"},
    {kCrashMoveSourceRemoved, 1, "source removed, intent still there"},
};

TEST(AppenderFileMoveTest, KillAnywhereInAMoveLeavesEveryRecordOnce) {
  for (MoveKind kind : {kWriterMove, kHousekeepingMove}) {
    for (const KillCase& c : kKillCases) {
      for (Recovery recovery : {kByOpen, kByMove}) {
        SCOPED_TRACE(std::string(kind == kWriterMove ? "writer's move" : "housekeeping move") +
                     ", killed: " + c.what +
                     (recovery == kByOpen ? ", then an open" : ", then a move"));
        AppenderLogDirs dirs;
        const std::set<int> acked = KilledInMove(dirs, kind, c.point, c.arrival);
        ASSERT_EQ(acked.size(), static_cast<size_t>(kRecords));
        if (recovery == kByOpen) {
          OpenAgain(dirs);
          EXPECT_FALSE(PathExists(FileMoveIntentPath(DayFile(dirs.cache_dir()))));
          ExpectEachOnceAndUndamaged(dirs, acked);
        }
        MoveAgain(dirs);
        ExpectMovedAway(dirs);
        ExpectEachOnceAndUndamaged(dirs, acked);
      }
    }
  }
}

// Another process appends to the day's log file after the kill, before the
// move is resolved: its records stay, the moved ones are there once.
TEST(AppenderFileMoveTest, AnotherProcessAppendingAfterTheKillKeepsItsRecords) {
  const KillCase cases[] = {
      {kCrashMoveIntentWritten, 1, "before the target grew: its bytes stand where the copy would"},
      {kCrashMoveCopying, 4, "mid-copy: the copy is finished in place"},
      {kCrashMoveCopied, 1, "after the copy: only the removal remains"},
  };
  for (const KillCase& c : cases) {
    for (Recovery recovery : {kByOpen, kByMove}) {
      SCOPED_TRACE(std::string(c.what) +
                   (recovery == kByOpen ? ", then an open" : ", then a move"));
      AppenderLogDirs dirs;
      const std::set<int> acked = KilledInMove(dirs, kWriterMove, c.point, c.arrival);
      const std::string log_file = DayFile(dirs.log_dir());
      const std::set<int> others = OtherProcessAppends(dirs);
      ASSERT_EQ(others.size(), static_cast<size_t>(kOtherRecords));
      const std::string before = ReadFile(log_file);

      if (recovery == kByOpen) OpenAgain(dirs);
      MoveAgain(dirs);

      ExpectMovedAway(dirs);
      ExpectEachOnceAndUndamaged(dirs, acked);
      const std::string text = AllDecoded(dirs);
      ExpectRecords(text, kOtherTag, others);
      // Only the copy's own bytes changed: the file never got shorter.
      EXPECT_GE(ReadFile(log_file).size(), before.size());
    }
  }
}

// An intent record that cannot be trusted, or no longer fits the files, is
// dropped without cutting or removing anything; the next move then moves the
// source. A damaged record after a partial copy may leave records twice,
// never lost.
TEST(AppenderFileMoveTest, DamagedOrStaleIntentNeverCutsOrRemovesData) {
  enum Change { kTearRecord, kFlipDigit, kGarbage, kRecordOfAnotherFile, kSourceReplaced,
                kTargetReplaced };
  struct Case {
    const char* what;
    AppenderCrashPoint point;
    int arrival;
    Change change;
    bool exactly_once;
  };
  const Case cases[] = {
      {"record torn in half after a partial copy", kCrashMoveCopying, 3, kTearRecord, false},
      {"one digit of the record changed", kCrashMoveCopying, 3, kFlipDigit, false},
      {"record replaced by other bytes", kCrashMoveCopied, 1, kGarbage, false},
      {"record moved beside another file", kCrashMoveIntentWritten, 1, kRecordOfAnotherFile,
       true},
      {"source removed and made anew", kCrashMoveSourceRemoved, 1, kSourceReplaced, true},
      {"target removed and made anew", kCrashMoveCopied, 1, kTargetReplaced, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppenderLogDirs dirs;
    std::set<int> acked = KilledInMove(dirs, kWriterMove, c.point, c.arrival);
    const std::string source = DayFile(dirs.cache_dir());
    const std::string target = DayFile(dirs.log_dir());
    const std::string intent = FileMoveIntentPath(source);
    ASSERT_TRUE(PathExists(intent));
    std::string record = ReadFile(intent);
    std::string other_source;
    switch (c.change) {
      case kTearRecord:
        WriteFileBytes(intent, record.substr(0, record.size() / 2));
        break;
      case kFlipDigit: {
        const size_t at = record.find("target-length ") + 14;
        record[at] = record[at] == '9' ? '8' : '9';
        WriteFileBytes(intent, record);
        break;
      }
      case kGarbage:
        WriteFileBytes(intent, std::string(300, '\x5a'));
        break;
      case kRecordOfAnotherFile:
        // The record now stands beside a file it does not name; its own
        // file has none, so the next move of it starts afresh.
        other_source = dirs.cache_dir() + "/app_20260301.vexa";
        WriteFileBytes(other_source, PlainBlock("another file\n"));
        ASSERT_EQ(rename(intent.c_str(), FileMoveIntentPath(other_source).c_str()), 0);
        break;
      case kSourceReplaced:
        WriteFileBytes(source, PlainBlock("moved#9000# a record of the new file\n"));
        acked.insert(9000);
        break;
      case kTargetReplaced:
        // The copy went with the old file (deleted by age, say); the source
        // still holds every record.
        ASSERT_EQ(unlink(target.c_str()), 0);
        WriteFileBytes(target, PlainBlock("a new file of the same name\n"));
        break;
    }
    const std::string source_before = ReadFile(source);
    const std::string target_before = ReadFile(target);
    const std::string other_before = other_source.empty() ? "" : ReadFile(other_source);

    RecoverFileMoves(dirs.cache_dir(), "app");
    EXPECT_FALSE(PathExists(intent));
    EXPECT_EQ(ReadFile(source), source_before);
    EXPECT_EQ(ReadFile(target), target_before);
    if (!other_source.empty()) {
      EXPECT_EQ(ReadFile(other_source), other_before);
      EXPECT_FALSE(PathExists(FileMoveIntentPath(other_source)));
    }

    MoveAgain(dirs);
    ExpectMovedAway(dirs);
    EXPECT_EQ(ReadFile(target).compare(0, target_before.size(), target_before), 0);
    ExpectRecords(AllDecoded(dirs), kTag, acked, !c.exactly_once);
  }
}

// A move that cannot grow the target (a full disk, shown by a file size
// limit) leaves the target as it was and the source in place, with no record.
TEST(AppenderFileMoveTest, MoveThatCannotGrowTheTargetChangesNothing) {
  AppenderLogDirs dirs;
  ASSERT_EQ(mkdir(dirs.cache_dir().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dirs.log_dir().c_str(), 0755), 0);
  const std::string source = DayFile(dirs.cache_dir());
  const std::string target = DayFile(dirs.log_dir());
  const std::string source_bytes(20000, 's');
  WriteFileBytes(source, source_bytes);
  WriteFileBytes(target, "existing;");
  EXPECT_EQ(RunInChild([&] {
              signal(SIGXFSZ, SIG_IGN);
              rlimit limit = {10000, 10000};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              return MoveFileInto(source, target) ? 1 : 0;
            }),
            0);
  EXPECT_EQ(ReadFile(source), source_bytes);
  EXPECT_EQ(ReadFile(target), "existing;");
  EXPECT_FALSE(PathExists(FileMoveIntentPath(source)));
}

}  // namespace
}  // namespace vantrel_test
