// Test fixture: keeps every line that the library hands to the Android log
// (priority, tag, text) while it lives. One capture at a time per process.
#ifndef VANTREL_TEST_SUPPORT_CONSOLE_CAPTURE_H_
#define VANTREL_TEST_SUPPORT_CONSOLE_CAPTURE_H_

#include <string>
#include <vector>

#include "console_observer.h"

namespace vantrel_test {

struct ConsoleLine {
  int priority;
  std::string tag;
  std::string text;
};

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::vector<ConsoleLine> Lines() const;

 private:
  static void Observe(int prio, const char* tag, const char* text);
  vantrel_console_observer_t previous_;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_CONSOLE_CAPTURE_H_
