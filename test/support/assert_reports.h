// Test helper: the failed-check reports captured while a piece of code runs,
// reduced to what identifies a report (unit, line, function, expression and
// detail), so a test can compare them with a table of expected reports.
#ifndef VANTREL_TEST_SUPPORT_ASSERT_REPORTS_H_
#define VANTREL_TEST_SUPPORT_ASSERT_REPORTS_H_

#include <ostream>
#include <string>
#include <vector>

#include "support/record_capture.h"

namespace vantrel_test {

struct Report {
  std::string unit;
  int line;
  std::string func;
  std::string expression;
  std::string detail;  // text after "[ASSERT(expression)]"

  bool operator==(const Report& o) const {
    return unit == o.unit && line == o.line && func == o.func && expression == o.expression &&
           detail == o.detail;
  }
};

std::ostream& operator<<(std::ostream& os, const Report& r);

// The "[ASSERT(...)]" records among the captured ones, in order. A record that
// is not level 5 with an empty tag is returned with unit "<not a report>".
std::vector<Report> ReportsOf(const RecordCapture& capture);

// Reports written while f runs.
template <typename F>
std::vector<Report> ReportsWhile(F f) {
  RecordCapture capture;
  f();
  return ReportsOf(capture);
}

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_ASSERT_REPORTS_H_
