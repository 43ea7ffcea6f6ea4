// Test access to the appender's internal steps and members, and a fixture
// that builds an appender over fresh temporary directories. The fixture opens
// in the synchronous mode (no writer thread runs), then closes the file the
// open wrote to and empties both directories, so each test starts clean.
#ifndef VANTREL_TEST_SUPPORT_APPENDER_TEST_ACCESS_H_
#define VANTREL_TEST_SUPPORT_APPENDER_TEST_ACCESS_H_

#include <stdio.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "log/src/zet_vantrel_appender.h"

struct AppenderTestAccess {
  static VantrelLogConfig& Config(VantrelLoggerAppender& a) { return a.config_; }
  static FILE* File(VantrelLoggerAppender& a) { return a.file_; }
  static uint64_t MaxFileSize(VantrelLoggerAppender& a) { return a.max_file_size_.load(); }
  static int64_t MaxAliveDuration(VantrelLoggerAppender& a) { return a.max_alive_duration_.load(); }
  static bool ConsoleLog(VantrelLoggerAppender& a) { return a.console_log_.load(); }
  static int64_t LastOpenTime(VantrelLoggerAppender& a) { return a.last_open_time_; }
  static std::string LastFilePath(VantrelLoggerAppender& a) { return a.last_file_path_; }
  static void ForgetLastOpen(VantrelLoggerAppender& a) {
    a.last_open_time_ = 0;
    a.last_open_tick_ = 0;
    a.last_file_path_[0] = '\0';
  }

  static void Log2File(VantrelLoggerAppender& a, const std::string& bytes, bool move) {
    a.__Log2File(bytes.data(), bytes.size(), move);
  }
  static bool OpenLogFile(VantrelLoggerAppender& a, const std::string& dir) {
    return a.__OpenLogFile(dir);
  }
  static void CloseLogFile(VantrelLoggerAppender& a) { a.__CloseLogFile(); }
  static bool CacheLogs(VantrelLoggerAppender& a) { return a.__CacheLogs(); }
  static bool WriteFile(VantrelLoggerAppender& a, const std::string& bytes, FILE* file) {
    return a.__WriteFile(bytes.data(), bytes.size(), file);
  }
  static bool AppendFile(const std::string& src, const std::string& dst) {
    return VantrelLoggerAppender::__AppendFile(src, dst);
  }
  static void GetMarkInfo(char* buf, unsigned long len) {
    VantrelLoggerAppender::__GetMarkInfo(buf, len);
  }

  static std::string MakeLogFileName(VantrelLoggerAppender& a, const timeval& tv,
                                     const std::string& dir, const char* prefix,
                                     unsigned int len = 1024) {
    std::vector<char> buf(len, 'x');
    a.__MakeLogFileName(tv, dir, prefix, "vexa", buf.data(), len);
    return std::string(buf.data());
  }
  static long GetNextFileIndex(VantrelLoggerAppender& a, const std::string& day_prefix) {
    return a.__GetNextFileIndex(day_prefix, "vexa");
  }
  static void GetFileNamesByPrefix(const std::string& dir, const std::string& prefix,
                                   std::vector<std::string>& out) {
    VantrelLoggerAppender::__GetFileNamesByPrefix(dir, prefix, "vexa", out);
  }
  static std::string MakeLogFileNamePrefix(const timeval& tv, const char* prefix) {
    return VantrelLoggerAppender::__MakeLogFileNamePrefix(tv, prefix);
  }

  static void DelTimeoutFile(VantrelLoggerAppender& a, const std::string& dir) {
    a.__DelTimeoutFile(dir);
  }
  static void MoveOldFiles(VantrelLoggerAppender& a, const std::string& cachedir,
                           const std::string& logdir, const std::string& prefix) {
    a.__MoveOldFiles(cachedir, logdir, prefix);
  }
  static void StartDelTimeoutTask(VantrelLoggerAppender& a, const std::string& dir,
                                  int64_t delay_ms) {
    a.__StartDelTimeoutTask(dir, delay_ms);
  }

  static bool WriterRunning(VantrelLoggerAppender& a) { return a.async_thread_.isrunning(); }
  // The condition on which the writer waits to be woken.
  static Condition& WakeCondition(VantrelLoggerAppender& a) { return a.buffer_cond_; }
  static Mutex& FileMutex(VantrelLoggerAppender& a) { return a.file_mutex_; }
  static Mutex& BufferMutex(VantrelLoggerAppender& a) { return a.buffer_mutex_; }
  // A flush, notice or close waits for buffer_mutex_.
  static bool BufferWanted(VantrelLoggerAppender& a) { return a.buffer_handover_.Wanted(); }
  // Housekeeping tasks that still hold the appender.
  static int PendingTasks(VantrelLoggerAppender& a) { return a.holds_.load() - 1; }
  // Bytes of the open block, header included; 0 without a block buffer.
  static size_t BlockLength(VantrelLoggerAppender& a);
};

namespace vantrel_test {

// Temporary root with "log" and "cache" below it, and an appender over them.
class AppenderDirs {
 public:
  // cachedir false: the appender has no cache directory.
  explicit AppenderDirs(bool with_cache = true, const std::string& prefix = "app");
  ~AppenderDirs();
  AppenderDirs(const AppenderDirs&) = delete;
  AppenderDirs& operator=(const AppenderDirs&) = delete;

  VantrelLoggerAppender& appender() { return *appender_; }
  VantrelLogConfig& config() { return AppenderTestAccess::Config(*appender_); }
  const std::string& root() const { return root_; }
  const std::string& log_dir() const { return log_dir_; }
  const std::string& cache_dir() const { return cache_dir_; }

  // Closes the appender's file, forgets its last open and empties both directories.
  void Wipe();

 private:
  std::string root_, log_dir_, cache_dir_;
  VantrelLoggerAppender* appender_ = nullptr;
};

// File helpers for tests.
std::string ReadFile(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// Names in dir, sorted.
std::vector<std::string> ListNames(const std::string& dir);
// Local noon of the given date.
timeval LocalNoon(int year, int month, int day);
// "_%d%02d%02d" of the local date at sec.
std::string DateSuffix(time_t sec);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_APPENDER_TEST_ACCESS_H_
