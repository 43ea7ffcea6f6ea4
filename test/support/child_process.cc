/*
 * Forks the test process and collects the child's result, either in one blocking call or through
 * an object that holds a pipe in each direction. ReadSome turns bytes from the report pipe into
 * lines, and WaitForLines and Finish both drive it against a deadline. A descriptor of -1 marks a
 * closed end.
 */
#include "support/child_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace vantrel_test {
namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ReportingChild::ReportingChild(const std::function<int(int, int)>& body) {
  int report[2], control[2];
  if (pipe(report) != 0) return;
  if (pipe(control) != 0) {
    close(report[0]);
    close(report[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Each side drops the ends it does not use: a reader sees the end of a pipe only once all
    // copies of its write end are closed, in parent and child alike.
    close(report[0]);
    close(control[1]);
    exit(body(report[1], control[0]));
  }
  close(report[1]);
  close(control[0]);
  report_fd_ = report[0];
  control_fd_ = control[1];
  if (pid_ < 0) {
    CloseFd(report_fd_);
    CloseFd(control_fd_);
  }
}

ReportingChild::~ReportingChild() {
  // After a reap the pid may belong to another process, so it is neither signalled nor waited for
  // again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  CloseFd(report_fd_);
  CloseFd(control_fd_);
}

// Returns true when the caller may go on reading, also after an interrupting signal; false means a
// timeout, a failure or the end of the pipe.
bool ReportingChild::ReadSome(int timeout_ms) {
  if (report_fd_ < 0) return false;
  pollfd p = {report_fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready <= 0) return ready < 0 && errno == EINTR;
  char chunk[4096];
  ssize_t got = read(report_fd_, chunk, sizeof(chunk));
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    CloseFd(report_fd_);
    return false;
  }
  partial_.append(chunk, static_cast<size_t>(got));
  size_t end;
  // If "a\nb" and then "c\n" arrive, the lines are "a" and "bc"; text without its newline stays in
  // partial_.
  while ((end = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

const std::vector<std::string>& ReportingChild::WaitForLines(size_t count, int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  while (lines_.size() < count && report_fd_ >= 0) {
    const int64_t left = deadline - NowMs();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) break;
  }
  return lines_;
}

void ReportingChild::Send(const std::string& line) {
  if (control_fd_ < 0) return;
  const std::string text = line + "\n";
  if (write(control_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    CloseFd(control_fd_);
  }
}

void ReportingChild::Kill(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

bool ReportingChild::Finish(int timeout_ms) {
  if (pid_ <= 0) return false;
  const int64_t deadline = NowMs() + timeout_ms;
  // Draining comes before the wait, since a child blocked on a full report pipe could not end. A
  // child that waits for a control line needs it sent before this call.
  while (report_fd_ >= 0) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    ReadSome(static_cast<int>(left));
  }
  CloseFd(control_fd_);
  while (!reaped_) {
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (done < 0 || NowMs() >= deadline) break;
    usleep(1000);
  }
  return reaped_;
}

bool ReportingChild::KilledBy(int signal) const {
  return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == signal;
}

int ReportingChild::ExitCode() const {
  return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ReportLine(int report_fd, const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    // A pipe may take just part of the text, so the next round goes on from done.
    ssize_t n = write(report_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string ReadControlLine(int control_fd) {
  std::string line;
  char c;
  for (;;) {
    // Reading single bytes leaves what follows the newline in the pipe for the next call.
    ssize_t n = read(control_fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace vantrel_test
