// Test helper: sets the process-wide level for the lifetime of the object and
// puts the previous one back afterwards.
#ifndef VANTREL_TEST_SUPPORT_SCOPED_LEVEL_H_
#define VANTREL_TEST_SUPPORT_SCOPED_LEVEL_H_

#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"

namespace vantrel_test {

class ScopedLevel {
 public:
  explicit ScopedLevel(VantrelLogLevel level) : previous_(zet_vantrel_Level()) {
    zet_vantrel_SetLevel(level);
  }
  ~ScopedLevel() { zet_vantrel_SetLevel(previous_); }
  ScopedLevel(const ScopedLevel&) = delete;
  ScopedLevel& operator=(const ScopedLevel&) = delete;

 private:
  VantrelLogLevel previous_;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_SCOPED_LEVEL_H_
