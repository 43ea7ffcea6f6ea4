// Demo: an application's use of libvantrel from native code, end to end.
//
// It makes a server key pair (the server keeps the private key; the app is
// given the public key), opens the default appender with it in the
// asynchronous mode, logs records, and shows crash survival: a child process
// logs and then aborts without closing anything; the next open takes its
// records over from the memory-mapped cache file. Beside the default logger a
// named instance writes its own files (synchronous mode, plain blocks).
// Finally it decodes every log file it finds with the server's private key
// and prints the blocks.
//
// Usage: vantrel_demo [directory]   (default: a fresh directory under /tmp)
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"
#include "log/src/vantrel_logger_instance.h"
#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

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

void LogSomeRecords(const char* who) {
  VantrelLogger(kLevelInfo, "demo", __FILE__, __func__, __LINE__, false, nullptr)
      << who << ": hello from libvantrel, " << 42 << " records to go";
  const vantrel::comm::string_cast user("alice"), count(3);
  const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {&user, &count};
  VantrelLogger(kLevelWarn, "demo", __FILE__, __func__, __LINE__, false, nullptr)
      .DoTypeSafeFormat("user %0 failed to sign in %1 times", args);
  VantrelLogger(kLevelError, "demo", __FILE__, __func__, __LINE__, false, nullptr)(
      "%s: disk %d%% full", who, 91);
}

// A record for a named instance, routed by its handle.
void LogToInstance(uintptr_t handle, VantrelLogLevel level, const char* text) {
  VantrelLoggerInfo_t info{};
  info.level = level;
  info.tag = "audit";
  info.filename = __FILE__;
  info.funcname = __func__;
  info.line = __LINE__;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = info.tid = info.maintid = -1;  // filled in by the library
  if (vantrel::vexa::VantrelLoggerIsEnabledFor(handle, level))
    vantrel::vexa::VantrelLoggerWrite(handle, &info, text);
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
  if (argc > 1) {
    root = argv[1];
  } else {
    char pattern[] = "/tmp/vantrel-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("mkdtemp");
      return 1;
    }
    root = pattern;
  }

  Secp256k1KeyPair server = OpenSslKeyPair();
  VantrelLogConfig config = DemoConfig(root, server.PublicHex());
  printf("logging into %s with server public key %.16s...\n\n", root.c_str(),
         config.pubkey.c_str());

  // A process that logs and then crashes: its records stay in the cache file.
  pid_t child = fork();
  if (child == 0) {
    zet_vantrel_appender_open(config);
    LogSomeRecords("crashed process");
    abort();
  }
  int status = 0;
  waitpid(child, &status, 0);

  // The next run takes the crashed run's block over, then logs its own.
  zet_vantrel_appender_open(config);
  LogSomeRecords("second process");

  // A named instance beside it: its own directory, prefix, mode and level.
  VantrelLogConfig audit_config;
  audit_config.mode = kAppenderSync;
  audit_config.logdir = root + "/audit";
  audit_config.nameprefix = "audit";
  uintptr_t audit = reinterpret_cast<uintptr_t>(
      vantrel::vexa::NewVantrelLoggerInstance(audit_config, kLevelInfo));
  LogToInstance(audit, kLevelDebug, "below the instance's level: not written");
  LogToInstance(audit, kLevelInfo, "user alice signed in");
  LogSomeRecords("second process, after the named instance opened");
  vantrel::vexa::ReleaseVantrelLoggerInstance("audit");
  zet_vantrel_appender_close();

  VexaDecoder decoder(server.private_key);
  for (const std::string& dir : {config.cachedir, config.logdir, audit_config.logdir})
    for (const std::string& path : LogFiles(dir)) PrintDecoded(path, decoder);
  return 0;
}
