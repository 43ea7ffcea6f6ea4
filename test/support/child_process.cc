#include "support/child_process.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel_test {

int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace vantrel_test
