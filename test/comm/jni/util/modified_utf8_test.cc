// Character-safe cuts: UTF-16 units into bounded modified UTF-8, and the
// trimming of a byte text that a formatter cut short.
#include "comm/jni/util/modified_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ModifiedUtf8Test, EncodesTheLongestWholePrefixThatFits) {
  struct Case {
    const char* what;
    std::u16string units;
    size_t max_units;
    size_t max_bytes;
    std::string expected;
  } cases[] = {
      {"ascii", u"abc", 10, 10, "abc"},
      {"nul takes two bytes", std::u16string(u"a\0b", 3), 10, 10, "a\xc0\x80" "b"},
      {"two and three bytes", u"\u00e9\u20ac", 10, 10, "\xc3\xa9\xe2\x82\xac"},
      {"u+07ff and u+0800", u"\u07ff\u0800", 10, 10, "\xdf\xbf\xe0\xa0\x80"},
      {"pair as two three-byte halves", u"\U0001F600", 10, 10, "\xed\xa0\xbd\xed\xb8\x80"},
      {"unit limit", u"abcdef", 4, 10, "abcd"},
      {"byte limit inside a two-byte character", u"ab\u00e9", 10, 3, "ab"},
      {"byte limit inside a three-byte character", u"a\u20ac", 10, 3, "a"},
      {"byte limit exactly at the end", u"a\u20ac", 10, 4, "a\xe2\x82\xac"},
      {"pair cut by the unit limit", u"a\U0001F600", 2, 20, "a"},
      {"pair cut by the byte limit", u"a\U0001F600", 10, 6, "a"},
      {"lone high surrogate at the end", u"a\xd83d", 10, 10, "a\xed\xa0\xbd"},
      {"lone low surrogate", u"\xde00z", 10, 10, "\xed\xb8\x80z"},
      {"nothing fits", u"\u20ac", 10, 2, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    size_t n = EncodeModifiedUtf8Prefix(reinterpret_cast<const uint16_t*>(c.units.data()),
                                        c.units.size(), c.max_units, out, c.max_bytes);
    ASSERT_LE(n, c.max_bytes) << c.what;
    EXPECT_EQ(c.expected, std::string(out, n)) << c.what;
  }
}

TEST(ModifiedUtf8Test, PairSeenPastTheUnitLimitStaysWhole) {
  // The caller passes one unit beyond the limit: the high half at the limit
  // must not be written without its low half.
  std::u16string units = std::u16string(3, u'a') + u"\U0001F600";
  char out[16];
  size_t n = EncodeModifiedUtf8Prefix(reinterpret_cast<const uint16_t*>(units.data()), 5, 4, out,
                                      sizeof(out));
  EXPECT_EQ("aaa", std::string(out, n));
}

TEST(ModifiedUtf8Test, TrimsOnlyASequenceCutBeforeItsEnd) {
  struct Case {
    std::string text;
    size_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xc3\xa9", 4},
      {"ab\xc3", 2},
      {"a\xe2\x82", 1},
      {"a\xe2", 1},
      {"a\xe2\x82\xac", 4},
      {"a\xf0\x9f\x98", 1},
      {"a\xf0\x9f\x98\x80", 5},
      {"\xed\xa0\xbd\xed\xb8", 3},  // the second half of a modified-UTF-8 pair cut
      {"\x80\x80\x80\x80", 4},      // no lead byte in reach: left as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, TrimIncompleteUtf8Tail(c.text.data(), c.text.size())) << c.text;
  }
}

}  // namespace
