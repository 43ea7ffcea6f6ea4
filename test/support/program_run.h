// Test helper: runs a program as a process of its own, its standard output
// and standard error captured through pipes, for tests of a command-line
// tool. Every wait is bounded: a program still running at the deadline is
// killed.
#ifndef VANTREL_TEST_SUPPORT_PROGRAM_RUN_H_
#define VANTREL_TEST_SUPPORT_PROGRAM_RUN_H_

#include <string>
#include <vector>

namespace vantrel_test {

struct ProgramRun {
  int status = -1;  // The exit status; -1 when the program did not exit by itself.
  std::string out;
  std::string err;
};

// argv[0] is looked up on PATH when it holds no slash.
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeout_ms = 120000);

// The words of a command text that holds no quoted spaces, as a build puts
// an emulator and a program path together.
std::vector<std::string> CommandWords(const std::string& command);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_PROGRAM_RUN_H_
