// The console for Linux builds: one line per call on stderr ("<letter>/<tag>:
// <text>"), written with a single write so that lines of concurrent callers
// do not interleave. An observer, when set, sees every call as it came.

#include <android/log.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "console_observer.h"

namespace {
std::atomic<vantrel_console_observer_t> g_observer{nullptr};

char PriorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return prio >= 0 && prio <= ANDROID_LOG_SILENT ? kLetters[prio] : '?';
}
}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (vantrel_console_observer_t observer = g_observer.load()) observer(prio, tag, text);
  std::string line(1, PriorityLetter(prio));
  line += '/';
  line += tag != nullptr ? tag : "";
  line += ": ";
  line += text != nullptr ? text : "";
  line += '\n';
  ssize_t n = write(STDERR_FILENO, line.data(), line.size());
  return n < 0 ? -1 : static_cast<int>(n);
}

vantrel_console_observer_t vantrel_console_set_observer(vantrel_console_observer_t observer) {
  return g_observer.exchange(observer);
}
