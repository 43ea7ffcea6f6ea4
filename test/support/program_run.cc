/*
 * Starts a program with fork and exec, collects both output streams in one poll loop, then reaps
 * it. A single deadline covers reading and waiting; when it passes, the program is killed and the
 * status stays -1, while the output read so far is kept.
 */
#include "support/program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

namespace vantrel_test {
namespace {

long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, int timeout_ms) {
  ProgramRun run;
  int out[2], err[2];
  if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not carry close-on-exec, so they survive the exec while the
    // original pipe ends close by themselves.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and buffered output inherited from the parent.
    _exit(127);
  }
  // A write end left open in the parent would keep the pipes from reporting their end.
  close(out[1]);
  close(err[1]);
  const long long deadline = NowMs() + timeout_ms;
  // Polling both pipes keeps the program from blocking on a full one while the other is being
  // read.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int open_pipes = pid > 0 ? 2 : 0;
  bool late = false;
  while (open_pipes > 0 && !(late = NowMs() >= deadline)) {
    if (poll(fds, 2, static_cast<int>(deadline - NowMs())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof(chunk));
      if (got > 0) {
        texts[i]->append(chunk, static_cast<size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const struct pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (pid <= 0) return run;
  int status = 0;
  pid_t ended = 0;
  while (!late && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
    late = NowMs() >= deadline;
    if (!late) usleep(1000);  // The pipes are closed; the exit is at most moments away.
  }
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// Any run of white space separates, so "a  b" gives two words and an empty text none.
std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace vantrel_test
