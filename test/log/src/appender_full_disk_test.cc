// Appends that fail for lack of room (a full tmpfs, or a file-size limit):
// the block stays in the buffer and the cache file until a file takes all of
// it, so every record whose write returned is in the files once after room
// comes back and the appender closes or reopens; the reason is named once
// per streak of failures, on the console and (once a file takes it) in the
// file; the takeover at open on a full disk keeps the block it cannot write.
// Each case runs in a child with the file system of its own.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/full_disk.h"
#include "support/temp_dir.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

constexpr int kSkip = 77;
const char kTag[] = "room#";
const char kConsolePrefix[] = "console:";
const char kWriteError[] = "write file error:";
// Records per refused block: enough that the block outgrows the free bytes
// of the day file's last page, which a full tmpfs still has.
constexpr int kRound = 500;

VantrelLogConfig ConfigOver(const std::string& fs_dir, VantrelAppenderMode mode,
                           int compressmode = kZlib) {
  VantrelLogConfig config;
  config.mode = mode;
  config.compressmode = compressmode;
  config.logdir = fs_dir + "/log";
  config.nameprefix = "app";
  return config;
}

void WriteRecords(VantrelLoggerAppender& appender, int from, int to) {
  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "room", "appender_full_disk_test.cc", "W");
  for (int i = from; i < to; ++i) {
    appender.Write(&info, (kTag + std::to_string(i) + "# a record written while full").c_str());
  }
}

// Sends the console's write-error lines to the test.
void ReportWriteErrors(const ConsoleCapture& console, int report_fd) {
  for (const ConsoleLine& line : console.Lines()) {
    if (line.text.find(kWriteError) != std::string::npos) {
      ReportLine(report_fd, kConsolePrefix + line.text);
    }
  }
}

// A block that a file takes, then the disk fills and the caller's flushes
// of the blocks of rounds more rounds are refused.
VantrelLoggerAppender* OpenAndRefuse(FullDisk& disk, const std::string& fs_dir, int rounds,
                                     int compressmode = kZlib) {
  VantrelLoggerAppender* appender =
      VantrelLoggerAppender::NewInstance(ConfigOver(fs_dir, kCollectOnly, compressmode));
  WriteRecords(*appender, 0, kRound);
  appender->FlushSync();
  disk.Fill();
  for (int round = 1; round <= rounds; ++round) {
    WriteRecords(*appender, round * kRound, (round + 1) * kRound);
    appender->FlushSync();
  }
  return appender;
}

// Several blocks refused by the caller's flushes, then room and the close.
int CloseOnceThereIsRoom(FullDisk& disk, const std::string& fs_dir, int report_fd) {
  ConsoleCapture console;
  VantrelLoggerAppender* appender = OpenAndRefuse(disk, fs_dir, 3);
  disk.MakeRoom();
  VantrelLoggerAppender::Release(appender);
  ReportWriteErrors(console, report_fd);
  return 0;
}

// So many records while the disk is full that the block fills up (its lines
// become the 4/5 warning, and at last are dropped): it stays decodable,
// with zstd too, which keeps what it cannot flush for the next line.
int BlockFillsUpWhileFull(FullDisk& disk, const std::string& fs_dir, int report_fd) {
  ConsoleCapture console;
  VantrelLoggerAppender* appender = OpenAndRefuse(disk, fs_dir, 0, kZstd);
  WriteRecords(*appender, kRound, 200 * kRound);
  appender->FlushSync();
  disk.MakeRoom();
  VantrelLoggerAppender::Release(appender);
  ReportWriteErrors(console, report_fd);
  return 0;
}

// The writer thread's flushes refused, then room and the close.
int WriterThreadOnceThereIsRoom(FullDisk& disk, const std::string& fs_dir, int report_fd) {
  ConsoleCapture console;
  VantrelLoggerAppender* appender =
      VantrelLoggerAppender::NewInstance(ConfigOver(fs_dir, kAppenderAsync));
  WriteRecords(*appender, 0, kRound);
  disk.Fill();
  for (int i = 0; i < 40; ++i) {
    WriteRecords(*appender, kRound + i * kRound / 10, kRound + (i + 1) * kRound / 10);
    appender->Flush();
    usleep(50000);  // lets the writer try (and fail) now and then
  }
  disk.MakeRoom();
  VantrelLoggerAppender::Release(appender);
  ReportWriteErrors(console, report_fd);
  return 0;
}

// Refused flushes, then the process dies; the next open, with room, takes the block.
int ReopenOnceThereIsRoom(FullDisk& disk, const std::string& fs_dir, int report_fd) {
  const int status = RunInChild([&] {
    ConsoleCapture console;
    OpenAndRefuse(disk, fs_dir, 2);
    ReportWriteErrors(console, report_fd);
    _exit(0);  // no close
    return 0;
  });
  disk.MakeRoom();
  return status != 0 ? 3 : RunInChild([&] {
    VantrelLoggerAppender* again =
        VantrelLoggerAppender::NewInstance(ConfigOver(fs_dir, kAppenderSync));
    VantrelLoggerAppender::Release(again);
    return 0;
  });
}

// A killed run's block meets a full disk at the next open, whose takeover
// cannot write it; the open after that, with room, does.
int TakeoverOnAFullDisk(FullDisk& disk, const std::string& fs_dir, int report_fd) {
  const VantrelLogConfig config = ConfigOver(fs_dir, kCollectOnly);
  if (RunInChild([&] {
        VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
        WriteRecords(*appender, 0, 1000);
        _exit(AppenderTestAccess::BlockLength(*appender) > 0 ? 0 : 3);  // no close
        return 0;
      }) != 0) {
    return 3;
  }
  disk.Fill();
  if (RunInChild([&] {
        ConsoleCapture console;
        VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
        VantrelLoggerAppender::Release(appender);
        ReportWriteErrors(console, report_fd);
        return 0;
      }) != 0) {
    return 4;
  }
  const std::string cache = ReadFile(config.logdir + "/app.mmap3");
  if (cache.find_first_not_of('\0') == std::string::npos) return 5;  // the block is gone
  disk.MakeRoom();
  return RunInChild([&] {
    VantrelLoggerAppender* again = VantrelLoggerAppender::NewInstance(config);
    VantrelLoggerAppender::Release(again);
    return 0;
  });
}

struct Scenario {
  const char* name;
  int (*run)(FullDisk& disk, const std::string& fs_dir, int report_fd);
  int records;  // the first ones, which must all be there once
  bool notice_in_file;  // the process that failed lives on to see room come back
};

const Scenario kScenarios[] = {
    {"CloseOnceThereIsRoom", &CloseOnceThereIsRoom, 4 * kRound, true},
    {"WriterThreadOnceThereIsRoom", &WriterThreadOnceThereIsRoom, 5 * kRound, true},
    {"ReopenOnceThereIsRoom", &ReopenOnceThereIsRoom, 3 * kRound, false},
    {"BlockFillsUpWhileFull", &BlockFillsUpWhileFull, kRound, true},
    {"TakeoverOnAFullDisk", &TakeoverOnAFullDisk, 1000, false},
};

struct DiskCase {
  const char* name;
  FullDiskKind kind;
  int error;
};

class AppenderFullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(AppenderFullDisk, RecordsOfRefusedBlocksReachAFileOnceThereIsRoom) {
  const DiskCase& disk_case = GetParam();
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    TempDir root;
    const std::string fs_dir = root.File("fs");
    const std::string copy = root.File("copy");
    ReportingChild child([&](int report_fd, int) {
      FullDisk disk(disk_case.kind, fs_dir);
      if (!disk.ready()) return kSkip;
      const int status = scenario.run(disk, fs_dir, report_fd);
      CopyTree(fs_dir + "/log", copy);  // a tmpfs goes with this process
      return status;
    });
    ASSERT_TRUE(child.Finish(60000));
    if (child.ExitCode() == kSkip) GTEST_SKIP() << disk_case.name << " needs root and namespaces";
    ASSERT_EQ(child.ExitCode(), 0);

    const std::string text = DecodedLogs(copy);
    EXPECT_EQ(text.find("<undecodable"), std::string::npos);
    const std::map<int, int> counts = CountMarkedRecords(text, kTag);
    for (int id = 0; id < scenario.records; ++id) {
      auto it = counts.find(id);
      EXPECT_EQ(it == counts.end() ? 0 : it->second, 1) << "record " << id;
    }
    const std::string reason =
        std::string(kWriteError) + std::to_string(disk_case.error) + " " + strerror(disk_case.error);
    std::vector<std::string> reported;
    for (const std::string& line : child.lines()) {
      if (line.rfind(kConsolePrefix, 0) == 0) reported.push_back(line);
    }
    ASSERT_EQ(reported.size(), 1u) << "one line for the streak, not one per block";
    EXPECT_NE(reported[0].find(reason), std::string::npos) << reported[0];
    if (scenario.notice_in_file) {
      EXPECT_NE(text.find("\n" + reason + "\n"), std::string::npos) << text.substr(0, 2000);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, AppenderFullDisk,
    ::testing::Values(DiskCase{"FullTmpfs", kFullTmpfs, ENOSPC},
                      DiskCase{"FileSizeLimit", kFileSizeLimit, EFBIG}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

// The log directory's file system is full, the cache directory's is not:
// the blocks the log directory refuses go to the cache directory's day
// file, and the refusal is named once.
TEST(AppenderFullLogDirectory, TheCacheDirectoryTakesTheRefusedBlocks) {
  TempDir root;
  const std::string fs_dir = root.File("fs");
  const std::string copy = root.File("copy");
  ReportingChild child([&](int report_fd, int) {
    FullDisk disk(kFullTmpfs, fs_dir);
    if (!disk.ready()) return kSkip;
    VantrelLogConfig config = ConfigOver(fs_dir, kCollectOnly);
    config.cachedir = root.File("cache");  // beside the tmpfs
    config.cachedays = 0;                  // the log directory first
    ConsoleCapture console;
    VantrelLoggerAppender* appender = OpenAndRefuse(disk, fs_dir, 0);
    VantrelLoggerAppender::Release(appender);
    appender = VantrelLoggerAppender::NewInstance(config);
    for (int round = 1; round <= 3; ++round) {
      WriteRecords(*appender, round * kRound, (round + 1) * kRound);
      appender->FlushSync();
    }
    VantrelLoggerAppender::Release(appender);
    ReportWriteErrors(console, report_fd);
    CopyTree(fs_dir + "/log", copy);
    return 0;
  });
  ASSERT_TRUE(child.Finish(60000));
  if (child.ExitCode() == kSkip) GTEST_SKIP() << "needs root and namespaces";
  ASSERT_EQ(child.ExitCode(), 0);

  const std::map<int, int> in_cache = CountMarkedRecords(DecodedLogs(root.File("cache")), kTag);
  for (int id = kRound; id < 4 * kRound; ++id) {
    auto it = in_cache.find(id);
    EXPECT_EQ(it == in_cache.end() ? 0 : it->second, 1) << "record " << id;
  }
  EXPECT_EQ(CountMarkedRecords(DecodedLogs(copy), kTag).count(kRound), 0u);
  size_t reported = 0;
  for (const std::string& line : child.lines()) reported += line.rfind(kConsolePrefix, 0) == 0;
  EXPECT_EQ(reported, 1u);
}

}  // namespace
}  // namespace vantrel_test
