// The record builder as native code outside the library uses it: through the
// symbols libvantrel.so exports.
#include <gtest/gtest.h>

#include "comm/vantrel_logger.h"
#include "support/record_capture.h"

namespace {

TEST(VantrelLoggerApiTest, BuildsAndWritesARecord) {
  vantrel_test::RecordCapture capture;
  {
    VantrelLogger logger(kLevelWarn, "app", "app/file", "Run", 9, false, nullptr);
    const vantrel::comm::string_cast value(-15);
    const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {&value};
    logger.DoTypeSafeFormat("value %_ ", args);
    logger << "and " << 3;
    logger("%s", "!");
  }
  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("value -15 and 3!", records[0].text);
  EXPECT_EQ(kLevelWarn, records[0].info.level);
}

}  // namespace
