// Texts of the values the record builder appends.
#include "comm/string_cast.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "comm/vantrel_types.h"

namespace {

using vantrel::comm::string_cast;

// Converts values of many types with string_cast and compares the resulting C strings with fixed
// texts. Integers are covered up to their limits, floating-point texts are also parsed back, and
// string arguments are checked for whether their characters are shared or kept. The pointer from
// str() may refer to storage inside the cast or to the caller's own text, so a test either uses it
// while both are alive or copies it through TextOf.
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
    // The temporary cast lives until the whole comparison has finished, so the pointer from str()
    // is still valid when it is read.
    EXPECT_STREQ(c.text, string_cast(c.value).str());
  }
}

TEST(StringCastTest, EveryIntegerWidthConverts) {
  EXPECT_STREQ("-2147483648", string_cast(INT_MIN).str());
  EXPECT_STREQ("-9223372036854775808", string_cast(LONG_MIN).str());
  // The explicit cast to short is needed because the literal alone is an int and would repeat the
  // int case.
  EXPECT_STREQ("-32768", string_cast(static_cast<short>(-32768)).str());
}

// The text a value gets, or "<null>" when it has none.
template <typename T>
std::string TextOf(T&& value) {
  // Forwarding keeps the difference between an lvalue and a temporary. Without it, value would
  // reach the cast as an lvalue every time, and the row for a temporary string would test the
  // wrong path.
  const string_cast cast(std::forward<T>(value));
  // Returns a copy, since the cast and any text stored in it end with this function. The null
  // check matters because a std::string must not be built from a null pointer.
  return cast.str() != nullptr ? cast.str() : "<null>";
}

TEST(StringCastTest, EveryKindOfValueGetsItsText) {
  char letters[] = "abc";
  const std::string owned = "owned string";
  // The six characters "a view" are followed by a comma, not by a terminator. Using the view's
  // pointer directly as a C string would give the whole literal.
  const std::string_view view = std::string_view("a view, cut short").substr(0, 6);
  int object = 0;
  // The address differs from run to run, so the expected text is produced with %p. It is stored in
  // a named string because the table keeps only a pointer to its characters.
  const std::string hex_of_object = [&] {
    char buf[32];
    snprintf(buf, sizeof(buf), "%p", static_cast<void*>(&object));
    return std::string(buf);
  }();
  struct Case {
    const char* kind;
    std::string text;
    const char* expected;
  } cases[] = {
      {"std::string", TextOf(owned), "owned string"},
      {"temporary std::string", TextOf(std::string("moved in")), "moved in"},
      {"std::string_view, not terminated", TextOf(view), "a view"},
      {"empty std::string_view", TextOf(std::string_view()), ""},
      {"char array", TextOf(letters), "abc"},
      {"nullptr", TextOf(nullptr), "<null>"},
      {"unsigned", TextOf(4294967295u), "4294967295"},
      {"unsigned zero", TextOf(0u), "0"},
      {"size_t", TextOf(static_cast<size_t>(SIZE_MAX)), "18446744073709551615"},
      {"uint64_t", TextOf(static_cast<uint64_t>(1) << 63), "9223372036854775808"},
      {"int64_t", TextOf(static_cast<int64_t>(INT64_MIN)), "-9223372036854775808"},
      {"unsigned long long", TextOf(ULLONG_MAX), "18446744073709551615"},
      {"unsigned char is a number", TextOf(static_cast<unsigned char>(200)), "200"},
      {"signed char is a number", TextOf(static_cast<signed char>(-5)), "-5"},
      {"unsigned short", TextOf(static_cast<unsigned short>(65535)), "65535"},
      {"level enum", TextOf(kLevelWarn), "3"},
      {"char", TextOf('c'), "c"},
      {"bool true", TextOf(true), "true"},
      {"bool false", TextOf(false), "false"},
      {"double", TextOf(12.5), "12.5"},
      {"double, not exact in binary", TextOf(0.1), "0.1"},
      {"double, 17 digits", TextOf(1.0 / 3), "0.3333333333333333"},
      {"double, whole", TextOf(100.0), "100"},
      {"double, large", TextOf(1e21), "1e+21"},
      {"double, negative zero", TextOf(-0.0), "-0"},
      {"double, smallest", TextOf(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {"double, largest", TextOf(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {"double, infinity", TextOf(-std::numeric_limits<double>::infinity()), "-inf"},
      {"double, nan", TextOf(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {"float, shortest for a float", TextOf(0.1f), "0.1"},
      {"float, 9 digits", TextOf(1.0f / 3), "0.33333334"},
      {"long double", TextOf(12.5L), "12.5"},
      {"pointer", TextOf(reinterpret_cast<const void*>(0x1234abcd)), "0x1234abcd"},
      {"typed pointer", TextOf(&object), hex_of_object.c_str()},
      {"null pointer", TextOf(static_cast<int*>(nullptr)), "0x0"},
      {"unsigned char pointer is a pointer", TextOf(reinterpret_cast<unsigned char*>(0x10)), "0x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // One side is a std::string, so this compares characters and not addresses.
    EXPECT_EQ(c.expected, c.text);
  }
}

TEST(StringCastTest, FloatingPointTextsReadBackTheSameValue) {
  // Includes 1e-310, which is below the normal range of a double; 1e-40f plays the same part in
  // the float list.
  const double doubles[] = {0.1, 2.0 / 3, 1e-310, 123456789.123456789, -9.87654321e200};
  for (double value : doubles) {
    SCOPED_TRACE(value);
    // Exact equality is intended: a text with too few digits would read back as a neighbouring
    // value.
    EXPECT_EQ(value, strtod(TextOf(value).c_str(), nullptr));
  }
  const float floats[] = {0.1f, 2.0f / 3, 3.4e38f, 1e-40f};
  for (float value : floats) {
    SCOPED_TRACE(value);
    // Parsed with strtof because the text is only as long as a float needs. "0.1" read as a double
    // is not equal to 0.1f.
    EXPECT_EQ(value, strtof(TextOf(value).c_str(), nullptr));
  }
}

TEST(StringCastTest, AStringLvalueIsNotCopiedButATemporaryIsKept) {
  const std::string text = "shared";
  // Both sides are plain char pointers, so this compares addresses and proves that the characters
  // are shared.
  EXPECT_EQ(text.c_str(), string_cast(text).str());

  // A named cast of a temporary string outlives that string's statement.
  const string_cast kept(std::string(100, 'k'));
  // Here the left side is a std::string, so the contents are compared. The cast must hold the
  // characters itself, as the temporary they came from is already gone.
  EXPECT_EQ(std::string(100, 'k'), kept.str());
}

TEST(StringCastTest, TextIsUsedAsItIs) {
  const char* text = "abc";
  EXPECT_EQ(text, string_cast(text).str());
  // A null text stays null and does not become an empty string, so callers of str() have to expect
  // it.
  EXPECT_EQ(nullptr, string_cast(static_cast<const char*>(nullptr)).str());
}

}  // namespace
