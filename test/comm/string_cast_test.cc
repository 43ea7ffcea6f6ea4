// Texts of the values the record builder appends.
#include "comm/string_cast.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

namespace {

using vantrel::comm::string_cast;

TEST(StringCastTest, SignedIntegersGivePlainDecimal) {
  struct Case {
    long long value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {9, "9"},
      {-9, "-9"},
      {10, "10"},
      {-10, "-10"},
      {1234567890, "1234567890"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
      {LLONG_MAX, "9223372036854775807"},
      {LLONG_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.text, string_cast(c.value).str());
  }
}

TEST(StringCastTest, EveryIntegerWidthConverts) {
  EXPECT_STREQ("-2147483648", string_cast(INT_MIN).str());
  EXPECT_STREQ("-9223372036854775808", string_cast(LONG_MIN).str());
  EXPECT_STREQ("-32768", string_cast(static_cast<short>(-32768)).str());
}

TEST(StringCastTest, TextIsUsedAsItIs) {
  const char* text = "abc";
  EXPECT_EQ(text, string_cast(text).str());
  EXPECT_EQ(nullptr, string_cast(static_cast<const char*>(nullptr)).str());
}

}  // namespace
