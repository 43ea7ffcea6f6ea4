// A server key pair made with the openssl command line as the README shows
// it: an application's appender opened with its public key text writes log
// files that vexa_decode decodes with its private key, and only with it.
#include <sys/time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "tools/vexa/vexa_decoder.h"

namespace vantrel_test {
namespace {

// The README's lines, word for word.
const char kMakeKeys[] =
    "openssl ecparam -name secp256k1 -genkey -noout -out server.pem\n"
    "openssl ec -in server.pem -pubout -outform DER | tail -c 64 | od -An -v -tx1 | tr -d ' \\n' > server.pub\n"
    "openssl ec -in server.pem -outform DER | head -c 39 | tail -c 32 | od -An -v -tx1 | tr -d ' \\n' > server.key\n";

// ASSERT_* cannot be used in a function that returns a value, so a failed read is recorded here
// and the test goes on to its size checks.
std::string FileText(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(ReadFileBytes(path, &bytes, &error)) << path << ": " << error;
  return bytes;
}

ProgramRun Decode(const std::vector<std::string>& args) {
  std::vector<std::string> argv = CommandWords(VANTREL_VEXA_DECODE_COMMAND);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

TEST(VexaDecodeKeyTest, OpensslKeyPairServesTheAppenderAndTheDecoder) {
  TempDir dir;
  // With sh -c the word after the script becomes $0, so the directory reaches cd without being
  // quoted into the script. The exit status is that of the last pipeline's tr, so a failed openssl
  // can show up first in the sizes below.
  ProgramRun keys = RunProgram({"/bin/sh", "-c", std::string("cd \"$0\" || exit 1\n") + kMakeKeys, dir.path()});
  ASSERT_EQ(keys.status, 0) << keys.err;
  const std::string pub = FileText(dir.File("server.pub")), key = FileText(dir.File("server.key"));
  // Two hex digits a byte: 64 bytes of public point make 128 digits, and the 32 bytes of private
  // key make 64.
  ASSERT_EQ(pub.size(), 128u) << pub;
  ASSERT_EQ(key.size(), 64u) << key;

  for (int compressmode : {kZlib, kZstd}) {
    SCOPED_TRACE(compressmode == kZstd ? "zstd" : "zlib");
    VantrelLogConfig config;
    config.mode = kAppenderAsync;
    // A directory for each mode, so that the second round does not list the first round's files.
    config.logdir = dir.File("log" + std::to_string(compressmode));
    config.nameprefix = "app";
    config.pubkey = pub;
    config.compressmode = compressmode;
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    VantrelLoggerInfo_t info{};
    info.level = kLevelInfo;
    info.tag = "key";
    gettimeofday(&info.timestamp, nullptr);
    for (int i = 0; i < 20; ++i) appender->Write(&info, ("record " + std::to_string(i)).c_str());
    VantrelLoggerAppender::Release(appender);

    std::vector<std::string> args = LogFilePaths(config.logdir);
    ASSERT_FALSE(args.empty());
    ProgramRun plain = Decode(args);
    EXPECT_EQ(plain.status, 1);  // The records' blocks are encrypted.
    EXPECT_NE(plain.err.find("encrypted block but no server key"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.out.find("record 0"), std::string::npos);

    // The option goes in front of the same list, so both runs read the same files and differ in
    // the key alone.
    args.insert(args.begin(), {"--key", key});
    ProgramRun run = Decode(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int i = 0; i < 20; ++i) {
      // The newline ends the match, so "record 1" is not found in "record 10". The part ", , 0"
      // comes from the filename, funcname and line that info leaves zeroed.
      EXPECT_NE(run.out.find("][key][, , 0][record " + std::to_string(i) + "\n"), std::string::npos)
          << i << "\n" << run.out;
    }
  }
}

}  // namespace
}  // namespace vantrel_test
