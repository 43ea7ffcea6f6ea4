// Test helper: checks that the records a capture holds are exactly the given
// failed-check reports (text and line, in order), all level 5 and from the
// named function and source unit (the name that the report carries).
#ifndef VANTREL_TEST_SUPPORT_REPORT_EXPECTATIONS_H_
#define VANTREL_TEST_SUPPORT_REPORT_EXPECTATIONS_H_

#include <string>
#include <vector>

#include "support/record_capture.h"

namespace vantrel_test {

struct ExpectedReport {
  std::string text;
  int line;
};

void ExpectReports(const RecordCapture& records, const std::vector<ExpectedReport>& expected,
                   const std::string& func, const std::string& unit);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_REPORT_EXPECTATIONS_H_
