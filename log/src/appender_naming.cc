// File names of an appender: prefix, local date, optional size index, extension.
#include "log/src/appender_naming.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "comm/strutil.h"
#include "log/src/appender_clock.h"
#include "log/src/appender_fs.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

// Builds and finds the paths of one local day's log files in the log and cache directories. The
// day prefix starts each name; when a size limit is set, both configured directories are scanned
// for the day's highest index, and the next index is used once that file's combined size exceeds
// the limit. Of the two lookups by day offset, one lists files that exist and the other computes a
// name by this index rule. Both append to the caller's vector. This code takes no lock itself, so
// a result reflects the directories as they were when scanned.
const char kLogExtension[] = "vexa";

// "_%d%02d%02d" of the local date at sec.
std::string DateSuffix(time_t sec) {
  tm local = {};
  localtime_r(&sec, &local);
  char text[64] = {0};
  // tm counts years from 1900 and months from 0: 5 March 2024 has tm_year 124 and tm_mon 2, giving
  // "_20240305".
  snprintf(text, sizeof(text), "_%d%02d%02d", 1900 + local.tm_year, 1 + local.tm_mon,
           local.tm_mday);
  return text;
}

std::string DayPrefix(const timeval& tv, const char* prefix) {
  return std::string(prefix ? prefix : "") + DateSuffix(tv.tv_sec);
}

// Now minus `days` days, the product formed in 32-bit arithmetic; false when
// it does not fit.
bool DaysBack(int days, timeval* tv) {
  int seconds = 0;
  // A day is 86400 seconds, so with a 32-bit int 24855 days still fit and 24856 do not. On
  // overflow tv is left unset, and callers must not use it.
  if (__builtin_mul_overflow(days, 24 * 60 * 60, &seconds)) return false;
  AppenderWallClock(tv);
  tv->tv_sec -= seconds;
  return true;
}

// The index text of `name`, which starts with `day_prefix`, read as atol reads it.
long ParseIndex(const std::string& name, const std::string& day_prefix,
                const std::string& fileext) {
  size_t ext_pos = name.rfind("." + fileext);
  // The plain day name has no index and counts as 0. For "app_20240305_12.vexa" the text between
  // prefix and extension is "_12", which loses its underscore and yields 12.
  if (ext_pos == day_prefix.size()) return 0;
  size_t end = (ext_pos != std::string::npos && ext_pos > day_prefix.size()) ? ext_pos
                                                                              : name.size();
  std::string index_text = name.substr(day_prefix.size(), end - day_prefix.size());
  if (!index_text.empty() && index_text[0] == '_') index_text.erase(0, 1);
  return atol(index_text.c_str());
}

// What a path adds to the size of the day's last file: the size of a regular
// file that could be read, else nothing (a failed size must not wrap the sum).
uint64_t CountedSize(const std::string& path) {
  if (!FsIsRegularFile(path)) return 0;
  const uintmax_t size = FsFileSize(path);
  return size == static_cast<uintmax_t>(-1) ? 0 : size;
}

}  // namespace

// Equal names give false in both orders, as std::min_element requires; the same name can be listed
// from both directories.
bool __CompareFileNames(const std::string& first, const std::string& second) {
  if (first.size() != second.size()) return first.size() > second.size();
  // std::string compares through char_traits<char>, which orders as unsigned bytes.
  return !first.empty() && first.compare(second) > 0;
}

void VantrelLoggerAppender::__MakeLogFileName(const timeval& tv, const std::string& logdir,
                                              const char* prefix, const std::string& fileext,
                                              char* filepath, unsigned int len) {
  if (!filepath || len == 0) return;
  std::string day_prefix = DayPrefix(tv, prefix);
  long index = 0;
  // The search covers both configured directories whatever logdir is, so the log and cache paths
  // of a day get the same index as long as the files do not change between calls.
  if (max_file_size_.load() != 0) index = __GetNextFileIndex(day_prefix, fileext);

  std::string path = logdir + "/" + day_prefix;
  if (index > 0) {
    char index_text[24] = {0};
    snprintf(index_text, sizeof(index_text), "_%ld", index);
    path += index_text;
  }
  path += "." + fileext;
  // A path longer than the buffer is cut to len - 1 characters; strncpy then writes no terminator,
  // so the next line must.
  strncpy(filepath, path.c_str(), len - 1);
  filepath[len - 1] = '\0';
}

long VantrelLoggerAppender::__GetNextFileIndex(const std::string& fileprefix,
                                               const std::string& fileext) {
  std::vector<std::string> names;
  __GetFileNamesByPrefix(config_.logdir, fileprefix, fileext, names);
  if (!config_.cachedir.empty()) __GetFileNamesByPrefix(config_.cachedir, fileprefix, fileext, names);
  if (names.empty()) return 0;

  // The comparison puts the greatest index first, so the minimum is the day's last file.
  const std::string& last = *std::min_element(names.begin(), names.end(), __CompareFileNames);
  long index = ParseIndex(last, fileprefix, fileext);

  uint64_t size = CountedSize(config_.logdir + "/" + last);
  if (!config_.cachedir.empty()) size += CountedSize(config_.cachedir + "/" + last);
  // A file exactly at the limit is kept. With a limit of 1000, index 3 holding 600 bytes in the
  // log directory and 500 in the cache gives 1100, so the result is 4.
  if (size > max_file_size_.load()) ++index;
  return index;
}

// Adds bare names without clearing the vector, which lets one caller gather two directories; a
// missing directory adds nothing.
void VantrelLoggerAppender::__GetFileNamesByPrefix(const std::string& logdir,
                                                   const std::string& fileprefix,
                                                   const std::string& fileext,
                                                   std::vector<std::string>& filename_vec) {
  if (!FsIsDirectory(logdir)) return;
  for (const FsEntry& entry : FsListDirectory(logdir)) {
    if (entry.type != kFsRegular) continue;
    if (StartsWith(entry.name, fileprefix) && EndsWith(entry.name, fileext)) {
      filename_vec.push_back(entry.name);
    }
  }
}

void VantrelLoggerAppender::__GetFilePathsFromTimeval(const timeval& tv, const std::string& logdir,
                                                      const char* prefix,
                                                      const std::string& fileext,
                                                      std::vector<std::string>& filepath_vec) {
  std::vector<std::string> names;
  __GetFileNamesByPrefix(logdir, DayPrefix(tv, prefix), fileext, names);
  for (const std::string& name : names) filepath_vec.push_back(logdir + "/" + name);
}

std::string VantrelLoggerAppender::__MakeLogFileNamePrefix(const timeval& tv, const char* prefix) {
  return DayPrefix(tv, prefix);
}

bool VantrelLoggerAppender::GetfilepathFromTimespan(int timespan, const char* prefix,
                                                    std::vector<std::string>& filepath_vec) {
  if (config_.logdir.empty()) return false;
  timeval tv;
  if (!DaysBack(timespan, &tv)) return false;
  __GetFilePathsFromTimeval(tv, config_.logdir, prefix, kLogExtension, filepath_vec);
  if (!config_.cachedir.empty()) {
    __GetFilePathsFromTimeval(tv, config_.cachedir, prefix, kLogExtension, filepath_vec);
  }
  // True means the day could be computed, even when no file was found.
  return true;
}

bool VantrelLoggerAppender::MakeLogfileName(int timespan, const char* prefix,
                                            std::vector<std::string>& filepath_vec) {
  if (config_.logdir.empty()) return false;
  timeval tv;
  if (!DaysBack(timespan, &tv)) return false;
  char log_path[2048] = {0};
  __MakeLogFileName(tv, config_.logdir, prefix, kLogExtension, log_path, sizeof(log_path));
  if (config_.cachedir.empty()) {
    filepath_vec.push_back(log_path);
    return true;
  }
  char cache_path[2048] = {0};
  __MakeLogFileName(tv, config_.cachedir, prefix, kLogExtension, cache_path, sizeof(cache_path));
  bool in_log = FsExists(log_path);
  bool in_cache = FsExists(cache_path);
  // With neither file present the log path is still reported; with just the cache file, that one
  // alone; with both, the log path comes first.
  if (in_log || !in_cache) filepath_vec.push_back(log_path);
  if (in_cache) filepath_vec.push_back(cache_path);
  return true;
}
