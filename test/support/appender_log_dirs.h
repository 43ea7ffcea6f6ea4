// Test fixture for whole-appender tests: a fresh temporary root with the
// paths of a log and a cache directory below it (not created: Open creates
// them), settings over them, and the decoded text of the log files written
// there. The root and everything in it are removed on destruction.
#ifndef VANTREL_TEST_SUPPORT_APPENDER_LOG_DIRS_H_
#define VANTREL_TEST_SUPPORT_APPENDER_LOG_DIRS_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "log/src/vantrel_log_config.h"
#include "support/temp_dir.h"
#include "tools/vexa/vexa_decoder.h"

namespace vantrel_test {

// A mode that is neither asynchronous nor synchronous: records go into the
// block buffer as asynchronous ones do, but no writer thread starts, so only
// a flush or the close moves them into a file.
constexpr VantrelAppenderMode kCollectOnly = static_cast<VantrelAppenderMode>(2);

class AppenderLogDirs {
 public:
  AppenderLogDirs();
  AppenderLogDirs(const AppenderLogDirs&) = delete;
  AppenderLogDirs& operator=(const AppenderLogDirs&) = delete;

  const std::string& root() const { return root_.path(); }
  const std::string& log_dir() const { return log_dir_; }
  const std::string& cache_dir() const { return cache_dir_; }

  // Settings with prefix "app" over the log directory, and the cache
  // directory when with_cache is set (cachedays 0: files still go to the
  // log directory).
  VantrelLogConfig Config(VantrelAppenderMode mode, bool with_cache = false) const;

 private:
  TempDir root_;
  std::string log_dir_, cache_dir_;
};

// The entry names of dir in the order the directory lists them (as a scan
// meets them), without "." and "..".
std::vector<std::string> NamesInListingOrder(const std::string& dir);
// Paths of the ".vexa" files in dir, in name order.
std::vector<std::string> LogFilePaths(const std::string& dir);
// Decoded text of every ".vexa" file in dir, in name order, with the server's
// private key for encrypted blocks; behind the text of a file with damage,
// "<undecodable: damaged ranges>".
std::string DecodedLogs(const std::string& dir,
                        const std::vector<uint8_t>& server_private_key = {});
// The decoded text split into lines (without their "\n").
std::vector<std::string> DecodedLogLines(const std::string& dir,
                                         const std::vector<uint8_t>& server_private_key = {});
// Every block of the ".vexa" files in dir that decodes, in name order;
// encrypted blocks need the server's private key.
std::vector<VexaBlock> DecodedLogBlocks(const std::string& dir,
                                        std::vector<uint8_t> server_private_key = {});
// How often each "<tag>N#" appears in text (records marked by a number).
std::map<int, int> CountMarkedRecords(const std::string& text, const std::string& tag);
// Total size in bytes of the ".vexa" files in dir.
unsigned long long LogBytes(const std::string& dir);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_APPENDER_LOG_DIRS_H_
