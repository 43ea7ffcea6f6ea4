// Runs a piece of a test in a forked child process, for what only a fresh
// process, a normal process exit or a killed process can show (process-wide
// state, exit hooks, a cache file left by a crash). The child ends through
// exit() with the function's result, so exit handlers run as they do when an
// application ends.
#ifndef VANTREL_TEST_SUPPORT_CHILD_PROCESS_H_
#define VANTREL_TEST_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrel_test {

// The child's exit status, or -1 when it did not end normally.
int RunInChild(const std::function<int()>& body);

// A child that reports lines to the test through one pipe and reads lines
// from it through another, so that a test can wait for what the child did
// (every record it wrote, the moment it opened) without sleeping. Every wait
// is bounded; a child still running when the object goes is killed.
class ReportingChild {
 public:
  // Forks; the child runs body(report_fd, control_fd) and exits with its result.
  explicit ReportingChild(const std::function<int(int report_fd, int control_fd)>& body);
  ~ReportingChild();
  ReportingChild(const ReportingChild&) = delete;
  ReportingChild& operator=(const ReportingChild&) = delete;

  // Lines reported so far, waiting until there are at least count of them or
  // the child closed its end; at most timeout_ms.
  const std::vector<std::string>& WaitForLines(size_t count, int timeout_ms = 20000);
  // One line to the child's control pipe.
  void Send(const std::string& line);
  // Sends the signal to the child now (a crash at a moment the test picks).
  void Kill(int signal);
  // Reads until the child ends and reaps it: true when it ended in time.
  bool Finish(int timeout_ms = 20000);

  const std::vector<std::string>& lines() const { return lines_; }
  bool KilledBy(int signal) const;
  // The exit code, or -1 when the child did not exit normally.
  int ExitCode() const;

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int report_fd_ = -1;
  int control_fd_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
};

// For the child's body: one line through the report pipe (its "\n" added).
void ReportLine(int report_fd, const std::string& line);
// For the child's body: the next line from the control pipe ("" at its end).
std::string ReadControlLine(int control_fd);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_CHILD_PROCESS_H_
