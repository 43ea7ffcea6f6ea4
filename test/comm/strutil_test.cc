// Prefix and suffix tests as the file listing uses them.
#include "comm/strutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text, part;
  bool starts, ends;
};

TEST(StrUtilTest, PrefixAndSuffix) {
  const Case cases[] = {
      {"abc", "", true, true},
      {"", "", true, true},
      {"abc", "abc", true, true},
      {"abc", "abcd", false, false},
      {"abc", "bc", false, true},
      {"abc", "ab", true, false},
      {"abc", "b", false, false},
      {"abc", "ABC", false, false},  // case-sensitive
      {"", "a", false, false},
      {"app_20240102.vexa", "app", true, false},
      {"app_20240102.vexa", "vexa", false, true},
      {"app_20240102.vexa", ".vexa", false, true},
      {"vexa_app.vexa.bak", "vexa", true, false},  // only the very end counts
      {"aXa", "a", true, true},
      {std::string("a\0b", 3), std::string("\0b", 2), false, true},  // bytes, not C strings
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text '" + c.text + "' part '" + c.part + "'");
    EXPECT_EQ(c.starts, StartsWith(c.text, c.part));
    EXPECT_EQ(c.ends, EndsWith(c.text, c.part));
  }
}

}  // namespace
