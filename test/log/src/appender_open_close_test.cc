// Opening and closing an appender: the cache file and its takeover after a
// crash, the heap fallback, the opening and closing lines, the releases and
// the housekeeping tasks that outlive a release.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>

#include "log/src/default_appender.h"
#include "log/src/vantrel_logger_instance.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "tools/vexa/openssl_ecdh.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

bool AllZero(const std::string& bytes) {
  return bytes.find_first_not_of('\0') == std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Index of the first line at or after from that starts with prefix; -1 when none.
int LineStarting(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (StartsWith(lines[i], prefix)) return static_cast<int>(i);
  }
  return -1;
}

struct OpenCase {
  const char* name;
  VantrelAppenderMode mode;
  bool with_cache;
};

class AppenderOpeningLines : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AppenderOpeningLines, OpenWritesItsLinesAndCloseClearsTheCacheFile) {
  const OpenCase& c = GetParam();
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(c.mode, c.with_cache));
  const std::string cache_file = (c.with_cache ? dirs.cache_dir() : dirs.log_dir()) + "/app.mmap3";
  EXPECT_EQ(static_cast<long>(ReadFile(cache_file).size()), BUFFER_BLOCK_LENTH);
  EXPECT_EQ(AppenderTestAccess::WriterRunning(*appender), c.mode == kAppenderAsync);
  VantrelLoggerAppender::Release(appender);
  EXPECT_EQ(appender, nullptr);

  std::vector<std::string> lines = DecodedLogLines(dirs.log_dir());
  const std::vector<std::string> expected = {
      "^^^^^^^^^^",
      "get mmap time: ",
      "VANTREL_URL: ",
      "VANTREL_PATH: ",
      "VANTREL_REVISION: ",
      "VANTREL_BUILD_TIME: ",
      "VANTREL_BUILD_JOB: ",
      "log appender mode:" + std::to_string(c.mode) + ", use mmap:1",
  };
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(LineStarting(lines, "~~~~~ begin of mmap"), -1);
  int at = 0;
  for (const std::string& prefix : expected) {
    ASSERT_TRUE(StartsWith(lines[at], prefix)) << at << ": " << lines[at];
    ++at;
  }
  if (c.with_cache) {
    ASSERT_TRUE(StartsWith(lines[at], "cache dir space info, capacity:")) << lines[at];
    ++at;
  }
  EXPECT_TRUE(StartsWith(lines[at], "log dir space info, capacity:")) << lines[at];
  EXPECT_NE(LineStarting(lines, "$$$$$$$$$$", at), -1);
  EXPECT_NE(lines[0].find("]["), std::string::npos);  // the mark: [pid,tid][time]

  EXPECT_TRUE(AllZero(ReadFile(cache_file)));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AppenderOpeningLines,
    ::testing::Values(OpenCase{"AsyncLogDirOnly", kAppenderAsync, false},
                      OpenCase{"AsyncWithCacheDir", kAppenderAsync, true},
                      OpenCase{"Sync", kAppenderSync, false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(AppenderOpenClose, CloseWritesWhatTheBlockHolds) {
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderAsync));
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  appender->Write(&info, "held in the block");
  appender->Close();
  EXPECT_FALSE(AppenderTestAccess::WriterRunning(*appender));
  std::vector<std::string> lines = DecodedLogLines(dirs.log_dir());
  int record = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("held in the block") != std::string::npos) record = static_cast<int>(i);
  }
  ASSERT_NE(record, -1);
  EXPECT_NE(LineStarting(lines, "$$$$$$$$$$", record), -1);

  // A second close and a later write change nothing.
  unsigned long long bytes = LogBytes(dirs.log_dir());
  appender->Close();
  appender->Write(&info, "after close");
  EXPECT_EQ(LogBytes(dirs.log_dir()), bytes);
  VantrelLoggerAppender::Release(appender);
}

// The records a killed process left in its cache file come back at the next
// open, between the two markers and before the new opening lines.
TEST(AppenderOpenClose, NextOpenTakesOverTheBlockOfAKilledProcess) {
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(kCollectOnly, true);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // No writer runs in this mode: the records stay in the mapped block.
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    VantrelLoggerInfo_t info{};
    info.level = kLevelInfo;
    for (int i = 0; i < 20; ++i) appender->Write(&info, ("survivor " + std::to_string(i)).c_str());
    _exit(0);  // dies without closing
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(DecodedLogs(dirs.log_dir()), "");
  EXPECT_FALSE(AllZero(ReadFile(dirs.cache_dir() + "/app.mmap3")));

  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderSync, true));
  std::vector<std::string> lines = DecodedLogLines(dirs.log_dir());
  int begin = LineStarting(lines, "~~~~~ begin of mmap ~~~~~");
  ASSERT_EQ(begin, 0);
  int end = LineStarting(lines, "~~~~~ end of mmap ~~~~~[", begin);
  ASSERT_NE(end, -1);
  std::vector<std::string> taken(lines.begin() + begin + 1, lines.begin() + end);
  ASSERT_GE(taken.size(), 20u);
  int found = 0;
  for (const std::string& line : taken) {
    if (line.find("survivor " + std::to_string(found)) != std::string::npos) ++found;
  }
  EXPECT_EQ(found, 20);
  // The killed run's own opening lines are inside the block; the new run's follow it.
  EXPECT_EQ(LineStarting(lines, "^^^^^^^^^^", end), end + 1);
  // Synchronous mode: nothing of the new run is in the block.
  EXPECT_TRUE(AllZero(ReadFile(dirs.cache_dir() + "/app.mmap3")));
  VantrelLoggerAppender::Release(appender);
}

struct HeapCase {
  const char* name;
  // Puts something unusable where the cache file belongs.
  void (*block)(const std::string& cache_file);
  // Another appender's hold on the file while the appender opens.
  bool held_by_another;
};

void DirectoryInTheWay(const std::string& cache_file) { mkdir(cache_file.c_str(), 0700); }
void ShortFile(const std::string& cache_file) { WriteFileBytes(cache_file, std::string(100, 'x')); }

class AppenderHeapFallback : public ::testing::TestWithParam<HeapCase> {};

TEST_P(AppenderHeapFallback, UnusableCacheFileLeavesTheBufferOnTheHeap) {
  AppenderLogDirs dirs;
  mkdir(dirs.log_dir().c_str(), 0700);
  const std::string cache_file = dirs.log_dir() + "/app.mmap3";
  GetParam().block(cache_file);
  struct stat before;
  ASSERT_EQ(stat(cache_file.c_str(), &before), 0);
  int holder = -1;
  if (GetParam().held_by_another) {
    holder = open(cache_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  }

  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderAsync));
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  appender->Write(&info, "kept on the heap");
  VantrelLoggerAppender::Release(appender);
  if (holder >= 0) close(holder);

  std::vector<std::string> lines = DecodedLogLines(dirs.log_dir());
  EXPECT_NE(LineStarting(lines, "log appender mode:0, use mmap:0"), -1);
  bool record = false;
  for (const std::string& line : lines) record |= line.find("kept on the heap") != std::string::npos;
  EXPECT_TRUE(record);
  struct stat after;
  ASSERT_EQ(stat(cache_file.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  if (S_ISREG(after.st_mode)) {
    EXPECT_EQ(ReadFile(cache_file), std::string(100, 'x'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, AppenderHeapFallback,
    ::testing::Values(HeapCase{"DirectoryInTheWay", &DirectoryInTheWay, false},
                      HeapCase{"ShortFileHeldByAnother", &ShortFile, true}),
    [](const ::testing::TestParamInfo<HeapCase>& info) { return info.param.name; });

const char kUnusableKey[] = "public key could not be used (";

struct KeyCase {
  const char* name;
  std::string pubkey;
  VantrelAppenderMode mode;
  int compressmode;
  const char* problem;  // null: nothing is announced
};

// A key text that is given but cannot be used: logging goes on unencrypted,
// with one error line on the console and one plain notice in the file. An
// empty text, or a usable key, is not announced.
TEST(AppenderOpenClose, UnusableKeyIsAnnouncedOnceAndLoggingGoesOnPlain) {
  const Secp256k1KeyPair server = OpenSslKeyPair();
  const KeyCase cases[] = {
      {"wrong length", "0123abcd", kAppenderAsync, kZlib, "not 128 characters"},
      {"not hexadecimal", std::string(128, 'g'), kAppenderSync, kZlib, "not hexadecimal"},
      {"not on the curve", std::string(127, '0') + "1", kAppenderAsync, kZstd,
       "not a point on the curve, or no key agreement"},
      {"empty", "", kAppenderAsync, kZlib, nullptr},
      {"usable", server.PublicHex(), kAppenderAsync, kZstd, nullptr},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppenderLogDirs dirs;
    VantrelLogConfig config = dirs.Config(c.mode);
    config.pubkey = c.pubkey;
    config.compressmode = c.compressmode;
    ConsoleCapture console;
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    VantrelLoggerInfo_t info{};
    info.level = kLevelInfo;
    appender->Write(&info, "record after the key");
    VantrelLoggerAppender::Release(appender);

    const std::string notice = c.problem == nullptr
                                   ? ""
                                   : kUnusableKey + std::string(c.problem) +
                                         "), log blocks are written unencrypted";
    std::vector<ConsoleLine> said;
    for (const ConsoleLine& line : console.Lines()) {
      if (line.text.find(kUnusableKey) != std::string::npos) said.push_back(line);
    }
    ASSERT_EQ(said.size(), c.problem != nullptr ? 1u : 0u);
    if (c.problem != nullptr) {
      EXPECT_EQ(said[0].priority, ANDROID_LOG_ERROR);
      EXPECT_NE(said[0].text.find(notice), std::string::npos) << said[0].text;
    }

    std::vector<VexaBlock> blocks = DecodedLogBlocks(dirs.log_dir(), server.private_key);
    size_t notices = 0;
    bool record = false, encrypted = false;
    for (const VexaBlock& b : blocks) {
      if (b.text.find(kUnusableKey) != std::string::npos) {
        ++notices;
        EXPECT_EQ(b.text, notice + "\n");
        EXPECT_FALSE(b.compressed);
      }
      record |= b.text.find("record after the key") != std::string::npos;
      encrypted |= b.encrypted;
    }
    EXPECT_EQ(notices, c.problem != nullptr ? 1u : 0u);
    EXPECT_TRUE(record);
    EXPECT_EQ(encrypted, c.pubkey == server.PublicHex());
  }
}

TEST(AppenderOpenClose, ReleasesCloseFirstAndAcceptNull) {
  VantrelLoggerAppender* none = nullptr;
  VantrelLoggerAppender::Release(none);
  VantrelLoggerAppender::DelayRelease(nullptr);

  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderAsync));
  VantrelLoggerAppender::DelayRelease(appender);
  // Closed at once (the closing line is in the file); freed later.
  EXPECT_NE(LineStarting(DecodedLogLines(dirs.log_dir()), "$$$$$$$$$$"), -1);
  EXPECT_TRUE(AllZero(ReadFile(dirs.log_dir() + "/app.mmap3")));
}

// Opens with the settings and writes a record the way a caller of that road
// does, then closes or releases.
struct EmptyDirCase {
  const char* name;
  void (*open_write_close)(const VantrelLogConfig& config);
  const char* console;  // what the console line says after the name prefix
};

void ThroughTheAppender(const VantrelLogConfig& config) {
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  appender->Write(&info, "a record");
  appender->WriteTips2File("a notice");
  appender->FlushSync();
  VantrelLoggerAppender::Release(appender);
}

void ThroughTheDefaultAppender(const VantrelLogConfig& config) {
  zet_vantrel_appender_open(config);
  char path[64];
  EXPECT_FALSE(zet_vantrel_appender_get_current_log_path(path, sizeof(path)));
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  zet_vantrel_appender(&info, "a record");
  zet_vantrel_appender_flush_sync();
  EXPECT_STREQ(zet_vantrel_dump("bytes", 5), "");
  zet_vantrel_appender_close();
}

void ThroughANamedInstance(const VantrelLogConfig& config) {
  EXPECT_EQ(vantrel::vexa::NewVantrelLoggerInstance(config, kLevelInfo), nullptr);
  EXPECT_EQ(vantrel::vexa::GetVantrelLoggerInstance(config.nameprefix.c_str()), nullptr);
}

// Names in dir that start with prefix.
std::vector<std::string> NamesStarting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (StartsWith(entry->d_name, prefix)) names.push_back(entry->d_name);
    }
    closedir(d);
  }
  return names;
}

// Without a log directory, every file of the appender would be a path at the
// file system's root ("/<prefix>.mmap3", "/<prefix>_YYYYMMDD.vexa"). The
// appender stays closed instead, whichever road opened it, writes nothing
// there, in the working directory or in the cache directory, and says why.
TEST(AppenderOpenClose, EmptyLogDirectoryWritesNothingAndSaysWhy) {
  const char kNotOpened[] = "not opened: the log directory is empty, nothing is written";
  const EmptyDirCase cases[] = {
      {"appender", &ThroughTheAppender, kNotOpened},
      {"default appender", &ThroughTheDefaultAppender, kNotOpened},
      {"named instance", &ThroughANamedInstance, "not created: the log directory is empty"},
  };
  for (const EmptyDirCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool with_cache : {false, true}) {
      SCOPED_TRACE(with_cache ? "with a cache directory" : "without a cache directory");
      AppenderLogDirs dirs;
      VantrelLogConfig config = dirs.Config(kAppenderAsync, with_cache);
      config.logdir.clear();
      config.nameprefix = "emptylogdir" + std::to_string(getpid());
      TempDir work;
      char previous[4096];
      ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
      ASSERT_EQ(chdir(work.path().c_str()), 0);
      std::vector<ConsoleLine> said;
      {
        ConsoleCapture console;
        c.open_write_close(config);
        said = console.Lines();
      }
      ASSERT_EQ(chdir(previous), 0);

      EXPECT_EQ(NamesStarting("/", config.nameprefix), std::vector<std::string>{});
      EXPECT_EQ(NamesInListingOrder(work.path()), std::vector<std::string>{});
      EXPECT_EQ(NamesInListingOrder(dirs.root()), std::vector<std::string>{});
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].priority, ANDROID_LOG_ERROR);
      EXPECT_NE(said[0].text.find(config.nameprefix + " " + c.console), std::string::npos)
          << said[0].text;
    }
  }
}

// Old-file deletion that is due long after the appender was released: the
// task keeps what it needs alive, so under the sanitizer build nothing
// touches freed memory, and the scan still runs.
TEST(AppenderOpenClose, HousekeepingDueAfterReleaseReachesNoFreedAppender) {
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderAsync));
  const std::string old_file = dirs.log_dir() + "/other_20000101.vexa";
  WriteFileBytes(old_file, "old");
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(old_file.c_str(), times), 0);

  AppenderTestAccess::StartDelTimeoutTask(*appender, dirs.log_dir(), 50);
  VantrelLoggerAppender::Release(appender);

  bool removed = false;
  for (int i = 0; i < 1000 && !removed; ++i) {
    removed = !PathExists(old_file);
    if (!removed) usleep(10 * 1000);
  }
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace vantrel_test
