// The README's examples as a newcomer uses them: the native program and the
// Java program, each with the commands that follow the README's markers,
// taken as they stand, built against this build's library (and jar) and run
// in a scratch directory; the log file each program leaves must hold its
// record, read back with the decoder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/appender_log_dirs.h"
#include "support/temp_dir.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

// What the commands say for the library's directory.
const char kLibraryDir[] = "\"$VANTREL/build/release\"";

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

using Replacements = std::vector<std::pair<std::string, std::string>>;

struct ExampleCase {
  const char* name;
  const char* program_marker;
  const char* commands_marker;
  const char* program_file;
  // Each program the commands run (a line starting with the first text) is
  // this build's (the second).
  Replacements programs;
  // Paths of the clone that are this build's.
  Replacements paths;
  // The record's text, and what its line holds before it from the tag on.
  const char* text;
  const char* header;
};

// The commands as this build runs them: the line that sets VANTREL is left to
// the environment, and each program and path is this build's.
std::string CommandsForThisBuild(const std::string& commands, const ExampleCase& c) {
  std::stringstream lines(commands);
  std::string line, script;
  while (std::getline(lines, line)) {
    if (line.rfind("VANTREL=", 0) == 0) continue;
    for (const auto& program : c.programs) {
      if (line.rfind(program.first, 0) == 0) {
        line = program.second + line.substr(program.first.size());
        break;
      }
    }
    script += line + "\n";
  }
  for (const auto& path : c.paths) ReplaceAll(script, path.first, path.second);
  return script;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::vector<ExampleCase> Examples() {
  std::vector<ExampleCase> examples = {
      {"native", "<!-- native example: program -->", "<!-- native example: commands -->",
       "example.cc",
       {{"c++ ", std::string(VANTREL_CXX) + " " + VANTREL_CALLER_FLAGS + " "}},
       {{kLibraryDir, Quoted(VANTREL_LIBRARY_DIR)}},
       "connected to example.org in 42 ms\n", "][net][example.cc, main, "},
  };
#ifdef VANTREL_JAVA_COMMAND
  examples.push_back(
      {"java", "<!-- java example: program -->", "<!-- java example: commands -->",
       "Example.java",
       {{"javac ", std::string(VANTREL_JAVAC) + " "}, {"java ", VANTREL_JAVA_COMMAND " "}},
       {{"\"$VANTREL/build/release/java/vantrel.jar", "\"" VANTREL_JAVA_JAR},
        {kLibraryDir, Quoted(VANTREL_LIBRARY_DIR)}},
       "connected\n", "][net][Example.java, main, 42]["});
#endif
  return examples;
}

TEST(ReadmeExampleTest, BuildsRunsAndLogsAsWritten) {
  const std::string readme = ReadFile(std::string(VANTREL_SOURCE_DIR) + "/README.md");
  for (const ExampleCase& c : Examples()) {
    SCOPED_TRACE(c.name);
    const std::string program = FencedBlockAfter(readme, c.program_marker);
    const std::string commands = FencedBlockAfter(readme, c.commands_marker);
    ASSERT_FALSE(program.empty()) << "no program after " << c.program_marker;
    // Every program and path that this build replaces is in the commands.
    for (const auto& program : c.programs)
      EXPECT_NE(std::string::npos, commands.find("\n" + program.first)) << commands;
    for (const auto& path : c.paths) EXPECT_NE(std::string::npos, commands.find(path.first));

    vantrel_test::TempDir dir;
    std::ofstream(dir.File(c.program_file)) << program;
    std::ofstream(dir.File("commands.sh")) << CommandsForThisBuild(commands, c);
    const std::string run = "cd '" + dir.path() + "' && VANTREL='" + VANTREL_SOURCE_DIR +
                            "' timeout 120 bash -e commands.sh > output.txt 2>&1";
    const int status = system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << CommandsForThisBuild(commands, c) << ReadFile(dir.File("output.txt"));

    const std::vector<std::string> files = vantrel_test::LogFilePaths(dir.File("log"));
    ASSERT_EQ(1u, files.size()) << "expected one log file in " << dir.File("log");
    const VexaDecodeResult decoded = VexaDecoder().DecodeFile(files[0]);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    const std::string text = decoded.Text();
    const size_t at = text.find(c.text);
    ASSERT_NE(std::string::npos, at) << text;
    const size_t line_start = text.rfind('\n', at) + 1;  // 0 on the first line
    const std::string line = text.substr(line_start, at - line_start);
    EXPECT_EQ(0u, line.find("[I][")) << line;
    EXPECT_NE(std::string::npos, line.find(c.header)) << line;
  }
}

}  // namespace
