// The console for Linux builds: one line per call on stderr, written with a
// single write so that lines of concurrent callers do not interleave.

#include <android/log.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  std::string line = std::to_string(prio);
  line += '/';
  line += tag != nullptr ? tag : "";
  line += ": ";
  line += text != nullptr ? text : "";
  line += '\n';
  ssize_t n = write(STDERR_FILENO, line.data(), line.size());
  return n < 0 ? -1 : static_cast<int>(n);
}
