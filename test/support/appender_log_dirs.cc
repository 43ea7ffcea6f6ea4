/*
 * Lists a directory, keeps the files ending in ".vexa" in name order, and hands them to
 * VexaDecoder or stat to give a test the text, lines, blocks or size of what an appender wrote.
 * LogFilesIn is the shared step, so these views agree on which files count. Nothing is cached: a
 * call sees the directory as it is then, so records still in a buffer don't show until a flush or
 * close.
 */
#include "support/appender_log_dirs.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "tools/vexa/vexa_decoder.h"

namespace vantrel_test {
namespace {

std::vector<std::string> LogFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : NamesInListingOrder(dir)) {
    // "a.vexa" has 6 characters, is compared from index 1 and is kept; a file named just ".vexa"
    // is left out.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vexa") == 0) names.push_back(name);
  }
  // readdir promises no order. The sort compares characters, so "a_10.vexa" comes before
  // "a_2.vexa".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> NamesInListingOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that can't be opened reads as empty, so before it exists callers get empty text or
  // a size of 0.
  if (d == nullptr) return names;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// root_ is declared before the two paths and so is constructed first; both are built from it.
AppenderLogDirs::AppenderLogDirs()
    : log_dir_(root_.File("log")), cache_dir_(root_.File("cache")) {}

VantrelLogConfig AppenderLogDirs::Config(VantrelAppenderMode mode, bool with_cache) const {
  VantrelLogConfig config;
  config.mode = mode;
  config.logdir = log_dir_;
  config.nameprefix = "app";
  if (with_cache) config.cachedir = cache_dir_;
  return config;
}

std::vector<std::string> LogFilePaths(const std::string& dir) {
  std::vector<std::string> paths;
  for (const std::string& name : LogFilesIn(dir)) paths.push_back(dir + "/" + name);
  return paths;
}

std::string DecodedLogs(const std::string& dir, const std::vector<uint8_t>& server_private_key) {
  VexaDecoder decoder(server_private_key);
  std::string text;
  for (const std::string& name : LogFilesIn(dir)) {
    VexaDecodeResult result = decoder.DecodeFile(dir + "/" + name);
    text += result.Text();
    if (!result.ok()) text += "<undecodable: " + result.error + ">";
  }
  return text;
}

std::vector<std::string> DecodedLogLines(const std::string& dir,
                                         const std::vector<uint8_t>& server_private_key) {
  std::vector<std::string> lines;
  std::istringstream in(DecodedLogs(dir, server_private_key));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<VexaBlock> DecodedLogBlocks(const std::string& dir,
                                        std::vector<uint8_t> server_private_key) {
  VexaDecoder decoder(std::move(server_private_key));
  std::vector<VexaBlock> blocks;
  for (const std::string& name : LogFilesIn(dir)) {
    VexaDecodeResult result = decoder.DecodeFile(dir + "/" + name);
    blocks.insert(blocks.end(), result.blocks.begin(), result.blocks.end());
  }
  return blocks;
}

std::map<int, int> CountMarkedRecords(const std::string& text, const std::string& tag) {
  std::map<int, int> counts;
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    const size_t digits = at + tag.size();
    const size_t end = text.find('#', digits);
    // With tag "r" and text "r12#", digits is 1 and end is 3, so "12" is counted under 12; "r#"
    // holds no number and is skipped.
    if (end == std::string::npos || end == digits) continue;
    ++counts[atoi(text.substr(digits, end - digits).c_str())];
  }
  return counts;
}

unsigned long long LogBytes(const std::string& dir) {
  unsigned long long total = 0;
  for (const std::string& name : LogFilesIn(dir)) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0) total += static_cast<unsigned long long>(st.st_size);
  }
  return total;
}

}  // namespace vantrel_test
