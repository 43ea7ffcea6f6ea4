// The record builder as native code outside the library uses it: through the
// symbols libvantrel.so exports.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// Every kind of value reaches its text through the exported conversions.
TEST(VantrelLoggerApiTest, CommonValuesLinkAndConvert) {
  vantrel_test::RecordCapture capture;
  {
    VantrelLogger logger(kLevelInfo, "app", "app/file", "Run", 10, false, nullptr);
    const std::string text = "s";
    logger << text << std::string("t") << std::string_view("v") << 1u << 2ul << 3ull << 4L
           << 0.5 << 1.5f << 2.5L << false << 'c' << reinterpret_cast<void*>(0xff);
  }
  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("stv12340.51.52.5falsec0xff", records[0].text);
}

}  // namespace
