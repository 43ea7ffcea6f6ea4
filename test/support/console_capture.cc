/*
 * Routes console lines from a process-wide observer into one shared list guarded by a mutex; the
 * list exists before the observer is set and is freed after the former observer is back.
 */
#include "support/console_capture.h"

#include <mutex>

namespace vantrel_test {
namespace {
std::mutex g_mutex;
std::vector<ConsoleLine>* g_lines = nullptr;
}  // namespace

ConsoleCapture::ConsoleCapture() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines = new std::vector<ConsoleLine>();
  previous_ = vantrel_console_set_observer(&Observe);
}

ConsoleCapture::~ConsoleCapture() {
  vantrel_console_set_observer(previous_);
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_lines;
  g_lines = nullptr;
}

std::vector<ConsoleLine> ConsoleCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return *g_lines;
}

void ConsoleCapture::Observe(int prio, const char* tag, const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A call already under way when the capture ends can get here after the list is gone.
  if (g_lines == nullptr) return;
  g_lines->push_back({prio, tag != nullptr ? tag : "", text != nullptr ? text : ""});
}

}  // namespace vantrel_test
