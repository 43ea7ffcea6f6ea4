// Demo: an application's use of libvantrel from native code, end to end.
//
// It makes a server key pair (the server keeps the private key; the app is
// given the public key), opens the default appender with it in the
// asynchronous mode, logs records, and shows crash survival: a child process
// logs and then aborts without closing anything; the next open takes its
// records over from the memory-mapped cache file. Beside the default logger a
// named instance writes its own files (synchronous mode, plain blocks).
// Finally it decodes every log file it finds with the server's private key
// and prints the blocks. Along the way it says what it saw: the cache file's
// bytes after the crash and after the close, where the crashed process's
// records landed, and the record that the named instance's level refused.
// The key pair stays in the directory (server.key, mode 0600, and
// server.pub), and the last line is the vexa_decode command that reads the
// files again.
//
// Usage: vantrel_demo [directory]   (new or empty; default: a fresh one under /tmp)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"
#include "log/src/vantrel_logger_instance.h"
#include "tools/vexa/hex_bytes.h"
#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

constexpr size_t kBlockHeader = 73;

VantrelLogConfig DemoConfig(const std::string& root, const std::string& pubkey) {
  VantrelLogConfig config;
  config.mode = kAppenderAsync;
  config.logdir = root + "/log";
  config.cachedir = root + "/cache";
  config.nameprefix = "demo";
  config.pubkey = pubkey;
  config.compressmode = kZstd;
  config.compresslevel = 3;
  return config;
}

// Writes three records to the default logger and answers how many.
int LogSomeRecords(const char* who) {
  VantrelLogger(kLevelInfo, "demo", __FILE__, __func__, __LINE__, false, nullptr)
      << who << ": hello from libvantrel, " << 42 << " records to go";
  const vantrel::comm::string_cast user("alice"), count(3);
  const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {&user, &count};
  VantrelLogger(kLevelWarn, "demo", __FILE__, __func__, __LINE__, false, nullptr)
      .DoTypeSafeFormat("user %0 failed to sign in %1 times", args);
  VantrelLogger(kLevelError, "demo", __FILE__, __func__, __LINE__, false, nullptr)(
      "%s: disk %d%% full", who, 91);
  return 3;
}

// A record for a named instance, routed by its handle; false when the
// instance's level refused it.
bool LogToInstance(uintptr_t handle, VantrelLogLevel level, const char* text) {
  if (!vantrel::vexa::VantrelLoggerIsEnabledFor(handle, level)) return false;
  VantrelLoggerInfo_t info{};
  info.level = level;
  info.tag = "audit";
  info.filename = __FILE__;
  info.funcname = __func__;
  info.line = __LINE__;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = info.tid = info.maintid = -1;  // filled in by the library
  vantrel::vexa::VantrelLoggerWrite(handle, &info, text);
  return true;
}

// Makes dir (with its parents) or accepts it when it is an empty directory;
// otherwise answers why not. Each run encrypts for a key pair of its own:
// files of an earlier run in the same place would not decode.
std::string PrepareDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return "it is not a directory";
    if (!fs::is_empty(dir, error)) return error ? error.message() : "it is not empty";
    return "";
  }
  if (!fs::create_directories(dir, error) && error) return error.message();
  return "";
}

// Writes text into path, a file that must not exist yet; "" or why it could not.
std::string WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return strerror(errno);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_errno = errno;
  if (close(fd) != 0 || !written) return strerror(written ? errno : write_errno);
  return "";
}

// The text as one word of a POSIX shell: as it is when it holds no
// character that the shell reads, else in single quotes.
std::string ShellQuoted(const std::string& text) {
  const char kPlain[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+=:,@%";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vexa") == 0)
        files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Record lines of process pid: their header reads "][<pid>, <tid>".
int RecordsOf(const std::string& text, pid_t pid) {
  const std::string mark = "][" + std::to_string(pid) + ", ";
  int count = 0;
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++count;
  return count;
}

// What a cache file holds, read from its bytes.
struct CacheFile {
  size_t size = 0;
  bool all_zero = true;
  uint32_t block_payload = 0;  // payload bytes of the open block at offset 0, if any
  std::string block_text;      // that block decoded
};

CacheFile ReadCacheFile(const std::string& path, const VexaDecoder& decoder) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CacheFile cache;
  cache.size = bytes.size();
  cache.all_zero = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
  if (bytes.size() > kBlockHeader && bytes[0] >= 6 && bytes[0] <= 13) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t length = b[5] | b[6] << 8 | b[7] << 16 | static_cast<uint32_t>(b[8]) << 24;
    // The open block has no tail yet; the zero behind it stands in for one.
    if (length > 0 && length < bytes.size() - kBlockHeader) {
      cache.block_payload = length;
      cache.block_text = decoder.Decode(b, kBlockHeader + length + 1).Text();
    }
  }
  return cache;
}

std::string Describe(const CacheFile& cache) {
  if (cache.all_zero) return "all " + std::to_string(cache.size) + " bytes zero";
  if (cache.block_payload > 0)
    return "an open block of " + std::to_string(cache.block_payload) + " payload bytes";
  return "bytes that are neither zero nor a block";
}

// Where the records of pid landed: the first file that holds some.
struct Landing {
  std::string file;
  int records = 0;
  bool between_marks = false;  // after a "begin of mmap" line and before its "end of mmap" line
  std::string error;           // a file that did not decode
};

Landing FindRecordsOf(const std::vector<std::string>& files, const VexaDecoder& decoder,
                      pid_t pid) {
  Landing landing;
  for (const std::string& path : files) {
    const VexaDecodeResult decoded = decoder.DecodeFile(path);
    if (!decoded.ok()) landing.error = path + ": " + decoded.error;
    const std::string text = decoded.Text();
    landing.records = RecordsOf(text, pid);
    if (landing.records == 0) continue;
    landing.file = path;
    const size_t first = text.find("][" + std::to_string(pid) + ", ");
    const size_t begin = text.rfind("~~~~~ begin of mmap ~~~~~", first);
    const size_t end = text.find("~~~~~ end of mmap ~~~~~", first);
    landing.between_marks = begin != std::string::npos && end != std::string::npos;
    break;
  }
  return landing;
}

void PrintDecoded(const std::string& path, const VexaDecoder& decoder) {
  VexaDecodeResult result = decoder.DecodeFile(path);
  printf("==== %s: %zu blocks%s%s\n", path.c_str(), result.blocks.size(),
         result.ok() ? "" : ", error: ", result.error.c_str());
  for (const VexaBlock& block : result.blocks) {
    printf("---- block magic %u, seq %u, hours %u-%u, %u payload bytes%s%s\n", block.magic,
           block.seq, block.begin_hour, block.end_hour, block.length,
           block.compressed ? ", compressed" : "", block.encrypted ? ", encrypted" : "");
    fwrite(block.text.data(), 1, block.text.size(), stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  if (argc > 2) {
    fprintf(stderr, "usage: vantrel_demo [directory]   (new or empty)\n");
    return 1;
  }
  if (argc > 1) {
    root = argv[1];
    const std::string problem = PrepareDirectory(root);
    if (!problem.empty()) {
      fprintf(stderr, "vantrel_demo: cannot use %s: %s; give a new or an empty directory\n",
              root.c_str(), problem.c_str());
      return 1;
    }
  } else {
    char pattern[] = "/tmp/vantrel-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("mkdtemp");
      return 1;
    }
    root = pattern;
  }

  Secp256k1KeyPair server = OpenSslKeyPair();
  const std::string key_path = root + "/server.key";
  const struct {
    std::string path, text;
    mode_t mode;
  } key_files[] = {{key_path, BytesToHex(server.private_key), 0600},
                   {root + "/server.pub", server.PublicHex(), 0644}};
  for (const auto& file : key_files) {
    const std::string problem = WriteNewFile(file.path, file.text, file.mode);
    if (!problem.empty()) {
      fprintf(stderr, "vantrel_demo: cannot write %s: %s\n", file.path.c_str(), problem.c_str());
      return 1;
    }
  }
  VexaDecoder decoder(server.private_key);
  VantrelLogConfig config = DemoConfig(root, server.PublicHex());
  const std::string cache_path = config.cachedir + "/" + config.nameprefix + ".mmap3";
  printf("Logging into %s, encrypted for a fresh server key pair (public key %.16s...).\n\n",
         root.c_str(), config.pubkey.c_str());

  // A process that logs and then crashes: its records stay in the cache file.
  // It lets its writer thread start and go to sleep first, as it would in an
  // application that has been running for a while.
  const int crashed_records = 3;
  pid_t child = fork();
  if (child == 0) {
    zet_vantrel_appender_open(config);
    usleep(200 * 1000);
    LogSomeRecords("crashed process");
    abort();
  }
  int status = 0;
  waitpid(child, &status, 0);
  const CacheFile after_crash = ReadCacheFile(cache_path, decoder);
  printf("Process %d opened the default appender, logged %d records and aborted%s.\n", child,
         crashed_records, WIFSIGNALED(status) ? " without closing anything" : "");
  printf("  %s then held %s, with %d of its records.\n", cache_path.c_str(),
         Describe(after_crash).c_str(), RecordsOf(after_crash.block_text, child));

  // The next run takes the crashed run's block over, then logs its own.
  zet_vantrel_appender_open(config);
  const Landing taken_over = FindRecordsOf(LogFiles(config.logdir), decoder, child);
  if (taken_over.records > 0) {
    printf("Process %d opened it again: the open found %d records of process %d in %s\n"
           "  and wrote them to %s%s.\n",
           getpid(), taken_over.records, child, cache_path.c_str(), taken_over.file.c_str(),
           taken_over.between_marks ? ", between a \"begin of mmap\" and an \"end of mmap\" line"
                                    : "");
  } else {
    printf("Process %d opened it again: no log file holds records of process %d%s%s.\n",
           getpid(), child, taken_over.error.empty() ? "" : "; unreadable: ",
           taken_over.error.c_str());
  }
  LogSomeRecords("second process");

  // A named instance beside it: its own directory, prefix, mode and level.
  VantrelLogConfig audit_config;
  audit_config.mode = kAppenderSync;
  audit_config.logdir = root + "/audit";
  audit_config.nameprefix = "audit";
  uintptr_t audit = reinterpret_cast<uintptr_t>(
      vantrel::vexa::NewVantrelLoggerInstance(audit_config, kLevelInfo));
  const char* refused_text = "below the instance's level: not written";
  const bool debug_written = LogToInstance(audit, kLevelDebug, refused_text);
  LogToInstance(audit, kLevelInfo, "user alice signed in");
  LogSomeRecords("second process, after the named instance opened");
  vantrel::vexa::ReleaseVantrelLoggerInstance("audit");
  printf("The named instance \"audit\" (synchronous, level info, its own files in %s)\n"
         "  %s the debug record \"%s\" by its level.\n",
         audit_config.logdir.c_str(), debug_written ? "took" : "refused", refused_text);

  zet_vantrel_appender_close();
  printf("Closed. %s now holds %s.\n\n", cache_path.c_str(),
         Describe(ReadCacheFile(cache_path, decoder)).c_str());

  printf(
      "Every open writes the opening lines: \"^^^\" with the library's build date and time, then\n"
      "  [pid,tid] and the time of the open; \"get mmap time\", the milliseconds that mapping the\n"
      "  cache file and taking a block over took; five build-information lines (repository,\n"
      "  branch, revision, build time, build job); the mode (0 asynchronous, 1 synchronous) and\n"
      "  whether the buffer lives in the cache file (use mmap 1); the space of the cache and log\n"
      "  directories' file systems in bytes. Every close writes a \"$$$\" line.\n"
      "The asynchronous blocks below are zstd streams encrypted for the server's key, decoded\n"
      "  with its private key; the audit instance writes one plain block per line.\n\n");

  std::string files;
  for (const std::string& dir : {config.cachedir, config.logdir, audit_config.logdir}) {
    for (const std::string& path : LogFiles(dir)) {
      PrintDecoded(path, decoder);
      files += " " + ShellQuoted(path);
    }
  }
  printf("\nThe server's key pair is in %s (private, mode 0600) and %s/server.pub.\n"
         "Decode the log files again with:\n\n  %s --key \"$(cat %s)\"%s\n",
         key_path.c_str(), root.c_str(), ShellQuoted(VANTREL_DEMO_DECODER).c_str(),
         ShellQuoted(key_path).c_str(), files.c_str());
  return 0;
}
