// Test helper: sets TZ (and calls tzset) for the lifetime of the object and
// puts the previous value, or its absence, back afterwards.
#ifndef VANTREL_TEST_SUPPORT_SCOPED_TIME_ZONE_H_
#define VANTREL_TEST_SUPPORT_SCOPED_TIME_ZONE_H_

#include <stdlib.h>
#include <time.h>

#include <string>

namespace vantrel_test {

class ScopedTimeZone {
 public:
  ScopedTimeZone() {
    const char* old = getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
  }
  explicit ScopedTimeZone(const char* tz) : ScopedTimeZone() { Set(tz); }
  ~ScopedTimeZone() {
    if (had_old_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // A POSIX TZ text, e.g. "XST-8" for 8 hours east of UTC.
  void Set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_SCOPED_TIME_ZONE_H_
