// The cache file an appender maps: its bytes are allocated before the
// mapping, so a file system without room means a heap block and a notice
// saying why, never SIGBUS; a short file is extended and its block taken
// over; nothing cuts a longer file; a new file is private to its owner.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/test_record.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

constexpr int kSkip = 77;
const char kRecord[] = "a record kept on the heap";

bool Contains(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

// A small tmpfs over dir, filled up, in a mount namespace of this process's
// own; false when the process may not mount (not root, or no namespaces).
bool MountFullTmpfs(const std::string& dir) {
  if (geteuid() != 0) return false;
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char kChunk[4096] = {0};
  while (write(fd, kChunk, sizeof(kChunk)) > 0) {
  }
  close(fd);
  return true;
}

// A file-size limit below the cache file's size, its signal ignored.
bool LimitFileSize(const std::string&) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {100000, 100000};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

struct NoRoomCase {
  const char* name;
  bool (*no_room)(const std::string& cache_dir);
  off_t sparse_size;  // of the existing cache file, which holds no block
  const char* reason;
};

class AppenderCacheFileWithoutRoom : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(AppenderCacheFileWithoutRoom, HeapBlockAndANoticeInsteadOfAFault) {
  const NoRoomCase& c = GetParam();
  AppenderLogDirs dirs;
  ASSERT_EQ(mkdir(dirs.log_dir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dirs.cache_dir().c_str(), 0700), 0);
  const std::string cache_file = dirs.cache_dir() + "/app.mmap3";
  const int status = RunInChild([&] {
    if (!c.no_room(dirs.cache_dir())) return kSkip;
    // Sparse: it has its length but no room on the disk.
    const int fd = open(cache_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, c.sparse_size) != 0) return 3;
    close(fd);
    VantrelLoggerAppender* appender =
        VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderAsync, true));
    VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "room", "cache_file_test.cc", "Write");
    appender->Write(&info, kRecord);
    VantrelLoggerAppender::Release(appender);
    struct stat st;
    return stat(cache_file.c_str(), &st) == 0 && st.st_size == c.sparse_size ? 0 : 4;
  });
  if (status == kSkip) GTEST_SKIP() << c.name << " needs root and mount namespaces";
  ASSERT_EQ(status, 0);  // -1 when the child died of a signal (SIGBUS)

  const std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_TRUE(Contains(text, "cache file " + cache_file + " cannot be used (" + c.reason +
                                 "), records are not crash-safe\n"))
      << text;
  EXPECT_TRUE(Contains(text, "log appender mode:0, use mmap:0"));
  EXPECT_TRUE(Contains(text, kRecord));
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, AppenderCacheFileWithoutRoom,
    ::testing::Values(NoRoomCase{"FullTmpfs", &MountFullTmpfs, BUFFER_BLOCK_LENTH,
                                 "No space left on device"},
                      NoRoomCase{"FileSizeLimit", &LimitFileSize, 4096, "File too large"}),
    [](const ::testing::TestParamInfo<NoRoomCase>& info) { return info.param.name; });

// A killed run's block stays whole in a file that was cut short behind it.
TEST(AppenderCacheFile, ShortFileIsExtendedAndItsBlockTakenOver) {
  AppenderLogDirs dirs;
  const VantrelLogConfig config = dirs.Config(kCollectOnly);
  const std::string cache_file = dirs.log_dir() + "/app.mmap3";
  ASSERT_EQ(RunInChild([&] {
              VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
              VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "short", "cache_file_test.cc", "W");
              for (int i = 0; i < 20; ++i) {
                appender->Write(&info, ("left in a short file " + std::to_string(i)).c_str());
              }
              _exit(AppenderTestAccess::BlockLength(*appender) > 0 ? 0 : 3);  // no close
              return 0;
            }),
            0);
  const std::string full = ReadFile(cache_file);
  ASSERT_EQ(full.size(), static_cast<size_t>(BUFFER_BLOCK_LENTH));
  uint32_t payload = 0;
  memcpy(&payload, full.data() + 5, sizeof(payload));  // the header's length field
  const size_t block_end = 73 + payload + 1;
  ASSERT_LT(block_end + 16, full.size());
  ASSERT_EQ(truncate(cache_file.c_str(), static_cast<off_t>(block_end + 16)), 0);

  VantrelLoggerAppender* appender =
      VantrelLoggerAppender::NewInstance(dirs.Config(kAppenderSync));
  VantrelLoggerAppender::Release(appender);
  const std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_TRUE(Contains(text, "~~~~~ begin of mmap ~~~~~\n")) << text;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(Contains(text, "left in a short file " + std::to_string(i) + "\n")) << i;
  }
  EXPECT_TRUE(Contains(text, "log appender mode:1, use mmap:1"));
  EXPECT_EQ(ReadFile(cache_file), std::string(BUFFER_BLOCK_LENTH, '\0'));
}

TEST(AppenderCacheFile, LongerFileKeepsItsTailAndANewFileIsPrivate) {
  AppenderLogDirs dirs;
  ASSERT_EQ(mkdir(dirs.log_dir().c_str(), 0700), 0);
  const std::string longer = dirs.log_dir() + "/long.mmap3";
  const std::string tail(4096, 't');
  WriteFileBytes(longer, std::string(BUFFER_BLOCK_LENTH, '\0') + tail);
  VantrelLogConfig config = dirs.Config(kAppenderAsync);
  config.nameprefix = "long";
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  VantrelLoggerAppender::Release(appender);
  EXPECT_EQ(ReadFile(longer), std::string(BUFFER_BLOCK_LENTH, '\0') + tail);

  const mode_t saved_umask = umask(0);
  config.nameprefix = "new";
  appender = VantrelLoggerAppender::NewInstance(config);
  umask(saved_umask);
  struct stat st;
  ASSERT_EQ(stat((dirs.log_dir() + "/new.mmap3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, BUFFER_BLOCK_LENTH);
  EXPECT_GE(st.st_blocks * 512, BUFFER_BLOCK_LENTH);  // allocated, not sparse
  VantrelLoggerAppender::Release(appender);
}

}  // namespace
}  // namespace vantrel_test
