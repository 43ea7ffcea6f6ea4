/*
 * Gives tests an appender over a temporary root, and helpers that read, write and list files and
 * build local dates. The constructor ends with Wipe, which a test can call again to start over
 * with the same appender and empty directories.
 */
#include "support/appender_test_access.h"

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "comm/unix/thread/lock.h"
#include "log/src/log_base_buffer.h"

namespace stdfs = std::filesystem;

size_t AppenderTestAccess::BlockLength(VantrelLoggerAppender& a) {
  // Held across the null check and the length, so both see the same buffer while other threads
  // work under this mutex.
  ScopedLock<Mutex> lock(a.buffer_mutex_);
  return a.buffer_ != nullptr ? a.buffer_->Data().Length() : 0;
}

namespace vantrel_test {

AppenderDirs::AppenderDirs(bool with_cache, const std::string& prefix) {
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  char tmpl[] = "/tmp/vantrel_appender_XXXXXX";
  char* made = mkdtemp(tmpl);
  EXPECT_NE(made, nullptr);
  root_ = made ? made : "/tmp";
  log_dir_ = root_ + "/log";
  cache_dir_ = with_cache ? root_ + "/cache" : "";

  VantrelLogConfig config;
  config.mode = kAppenderSync;
  config.logdir = log_dir_;
  config.nameprefix = prefix;
  config.cachedir = cache_dir_;
  appender_ = new VantrelLoggerAppender(config);
  Wipe();
}

AppenderDirs::~AppenderDirs() {
  // Released before the removal, so the appender's directories still exist while it is let go.
  VantrelLoggerAppender::Release(appender_);
  std::error_code ec;
  stdfs::remove_all(root_, ec);
}

void AppenderDirs::Wipe() {
  // Close before deleting: an open FILE would go on writing to an unlinked file. The remembered
  // path is dropped because its file is about to go.
  AppenderTestAccess::CloseLogFile(*appender_);
  AppenderTestAccess::ForgetLastOpen(*appender_);
  for (const std::string& dir : {log_dir_, cache_dir_}) {
    if (dir.empty()) continue;
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    stdfs::create_directories(dir, ec);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat doesn't follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}


std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

timeval LocalNoon(int year, int month, int day) {
  tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // -1 lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  timeval tv = {mktime(&local), 0};
  return tv;
}

std::string DateSuffix(time_t sec) {
  tm local = {};
  localtime_r(&sec, &local);
  char text[32];
  // For 5 March 2024, tm_year is 124 and tm_mon is 2, which gives "_20240305".
  snprintf(text, sizeof(text), "_%d%02d%02d", 1900 + local.tm_year, 1 + local.tm_mon,
           local.tm_mday);
  return text;
}

}  // namespace vantrel_test
