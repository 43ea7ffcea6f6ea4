/*
 * Compares a copy of the capture's records with the expected reports, one by one and in order.
 */
#include "support/report_expectations.h"

#include <gtest/gtest.h>

namespace vantrel_test {

void ExpectReports(const RecordCapture& records, const std::vector<ExpectedReport>& expected,
                   const std::string& func, const std::string& unit) {
  auto all = records.Records();
  // A size mismatch ends this helper, which keeps expected[k] in range below; the calling test
  // itself runs on.
  ASSERT_EQ(expected.size(), all.size()) << func;
  for (size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(expected[k].text, all[k].text);
    EXPECT_EQ(expected[k].line, all[k].info.line) << expected[k].text;
    EXPECT_EQ(kLevelFatal, all[k].info.level) << expected[k].text;
    EXPECT_EQ(func, all[k].funcname) << expected[k].text;
    EXPECT_EQ(unit, all[k].filename) << expected[k].text;
  }
}

}  // namespace vantrel_test
