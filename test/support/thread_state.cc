#include "support/thread_state.h"

#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel_test {
namespace {

// The state letter of /proc/self/task/<tid>/stat ('S' asleep, 'R' running),
// or 0 when it cannot be read.
char ThreadState(pid_t tid) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* file = fopen(path, "r");
  if (file == nullptr) return 0;
  char text[512] = {0};
  const size_t n = fread(text, 1, sizeof(text) - 1, file);
  fclose(file);
  text[n] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const char* name_end = strrchr(text, ')');
  return name_end != nullptr && name_end[1] == ' ' ? name_end[2] : 0;
}

}  // namespace

pid_t ThisThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool ThreadStatesShown() { return ThreadState(ThisThreadId()) == 'R'; }

bool AwaitAsleep(pid_t tid) {
  for (int i = 0; i < 20000; ++i) {
    if (ThreadState(tid) == 'S') return true;
    usleep(500);
  }
  return false;
}

}  // namespace vantrel_test
