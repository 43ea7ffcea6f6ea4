// A Java program that uses only the jar and libvantrel.so writes records from
// several threads through the default appender and a named instance; its log
// files, read back with the independent decoder and the server's private key,
// hold every record exactly once.
#include <stdlib.h>

#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/appender_log_dirs.h"
#include "support/temp_dir.h"
#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRecords = 300;

// Record text -> how often it was decoded, for the records of one target.
std::map<std::string, int> RecordCounts(const std::string& text, const std::string& target) {
  std::map<std::string, int> counts;
  std::regex record("\\]\\[(" + target + " t\\d+ r\\d+)\n");
  for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it)
    ++counts[(*it)[1]];
  return counts;
}

std::string DecodedDir(const std::string& dir, const VexaDecoder& decoder) {
  std::string text;
  for (const std::string& path : vantrel_test::LogFilePaths(dir)) {
    VexaDecodeResult result = decoder.DecodeFile(path);
    EXPECT_TRUE(result.ok()) << path << ": " << result.error;
    text += result.Text();
  }
  return text;
}

TEST(JavaProgramTest, RecordsFromSeveralJavaThreadsReachTheFiles) {
  vantrel_test::TempDir root;
  Secp256k1KeyPair server = OpenSslKeyPair();
  std::string command = std::string(VANTREL_JAVA_COMMAND) +
                        " -Xmx64m -XX:+UseSerialGC -XX:-UsePerfData -Djava.library.path=" +
                        VANTREL_LIBRARY_DIR + " -cp " + VANTREL_JAVA_CLASSPATH +
                        " com.halvorn.zetvantrel.log.VantrelJavaThreads " + root.path() + " " +
                        server.PublicHex() + " " + std::to_string(kThreads) + " " +
                        std::to_string(kRecords);
  ASSERT_EQ(0, system(command.c_str())) << command;

  const struct {
    const char* dir;
    const char* target;
  } targets[] = {{"/default", "default"}, {"/named", "named"}};
  VexaDecoder decoder(server.private_key);
  for (const auto& target : targets) {
    SCOPED_TRACE(target.target);
    std::map<std::string, int> counts =
        RecordCounts(DecodedDir(root.path() + target.dir, decoder), target.target);
    EXPECT_EQ(counts.size(), static_cast<size_t>(kThreads * kRecords));
    for (int t = 0; t < kThreads; ++t) {
      for (int r = 0; r < kRecords; ++r) {
        std::string text = std::string(target.target) + " t" + std::to_string(t) + " r" +
                           std::to_string(r);
        EXPECT_EQ(counts[text], 1) << text;
      }
    }
  }
}

}  // namespace
