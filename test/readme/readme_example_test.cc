// The README's native example as a newcomer uses it: the program and the
// commands that follow the README's markers are taken as they stand, built
// against the built libvantrel.so and run in a scratch directory; the log
// file the program leaves must hold its record, read back with the decoder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/appender_log_dirs.h"
#include "support/temp_dir.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

const char kProgramMarker[] = "<!-- native example: program -->";
const char kCommandsMarker[] = "<!-- native example: commands -->";
// What the commands say for the library's directory, and the compiler.
const char kLibraryDir[] = "\"$VANTREL/build/release\"";
const char kCompiler[] = "c++ ";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body of the fenced block that follows marker, or "" when there is none.
std::string FencedBlockAfter(const std::string& readme, const std::string& marker) {
  size_t at = readme.find(marker);
  if (at == std::string::npos) return "";
  size_t fence = readme.find("```", at);
  if (fence == std::string::npos) return "";
  size_t begin = readme.find('\n', fence);
  size_t end = readme.find("\n```", begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return readme.substr(begin + 1, end - begin);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The commands as this build runs them: the line that sets VANTREL is left to
// the environment, the library's directory is this build's, and the compiler
// is this build's with the flags the library was built with.
std::string CommandsForThisBuild(const std::string& commands) {
  std::stringstream lines(commands);
  std::string line, script;
  while (std::getline(lines, line)) {
    if (line.rfind("VANTREL=", 0) == 0) continue;
    if (line.rfind(kCompiler, 0) == 0)
      line = std::string(VANTREL_CXX) + " " + VANTREL_CALLER_FLAGS + " " +
             line.substr(sizeof(kCompiler) - 1);
    script += line + "\n";
  }
  ReplaceAll(script, kLibraryDir, std::string("\"") + VANTREL_LIBRARY_DIR + "\"");
  return script;
}

TEST(ReadmeExampleTest, BuildsRunsAndLogsAsWritten) {
  const std::string readme = ReadFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  const std::string program = FencedBlockAfter(readme, kProgramMarker);
  const std::string commands = FencedBlockAfter(readme, kCommandsMarker);
  ASSERT_FALSE(program.empty()) << "no program after " << kProgramMarker;
  ASSERT_NE(std::string::npos, commands.find(kLibraryDir)) << commands;
  ASSERT_NE(std::string::npos, commands.find(std::string("\n") + kCompiler)) << commands;

  vantrel_test::TempDir dir;
  std::ofstream(dir.File("example.cc")) << program;
  std::ofstream(dir.File("commands.sh")) << CommandsForThisBuild(commands);
  const std::string run = "cd '" + dir.path() + "' && VANTREL='" + VANTREL_SOURCE_DIR +
                          "' timeout 120 bash -e commands.sh > output.txt 2>&1";
  const int status = system(run.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << CommandsForThisBuild(commands) << ReadFile(dir.File("output.txt"));

  const std::vector<std::string> files = vantrel_test::LogFilePaths(dir.File("log"));
  ASSERT_EQ(1u, files.size()) << "expected one log file in " << dir.File("log");
  const VexaDecodeResult decoded = VexaDecoder().DecodeFile(files[0]);
  EXPECT_TRUE(decoded.ok()) << decoded.error;
  const std::string text = decoded.Text();
  const size_t at = text.find("connected to example.org in 42 ms\n");
  ASSERT_NE(std::string::npos, at) << text;
  const size_t line_start = text.rfind('\n', at) + 1;  // 0 on the first line
  const std::string line = text.substr(line_start, at - line_start);
  EXPECT_EQ(0u, line.find("[I][")) << line;
  EXPECT_NE(std::string::npos, line.find("][net][example.cc, main, ")) << line;
}

}  // namespace
