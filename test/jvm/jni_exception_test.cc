// Logging a pending Java exception: the rendered trace, its character-safe
// cut, the fallbacks, the record and the Android log line.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "comm/jni/util/comm_function.h"
#include "comm/zet_vantrel_set_level.h"
#include "jvm/support/jvm_test_base.h"
#include "support/console_capture.h"
#include "support/record_capture.h"

namespace {

using vantrel_test::ConsoleCapture;
using vantrel_test::JvmTest;
using vantrel_test::RecordCapture;

const char kPrefix[] = "java.lang.RuntimeException: ";
// Traces spell the class name with dots, while the fixture look-up further down takes slashes, so
// the two spellings have to change together.
const char kBrokenClass[] = "com.halvorn.zetvantrel.fixtures.BrokenTraceException";

// Apart from the nothing-pending test, each test opens its captures, leaves an exception pending
// on env_, calls jniLogException and compares what was written. The captures come first so that
// they are already listening when the report is made.
class JniExceptionTest : public JvmTest {
 protected:
  // Raises a RuntimeException with the given message. Made from native code,
  // it has no Java frames, so its trace is its one title line.
  void RaiseRuntime(const std::u16string& message) {
    jstring text = vantrel_test::NewJavaString(env_, message);
    jobject error =
        vantrel_test::NewFixture(env_, "java/lang/RuntimeException", "(Ljava/lang/String;)V", text);
    ASSERT_NE(nullptr, error);
    vantrel_test::ThrowObject(env_, error);
  }

  // The one Android log line that the report wrote.
  std::string ReportLine(const ConsoleCapture& console) {
    auto lines = console.Lines();
    EXPECT_EQ(1u, lines.size());
    // A function that returns a value can't use gtest's ASSERT macros, so the size check above
    // doesn't stop it; this return keeps lines[0] from being read on an empty capture.
    if (lines.empty()) return "";
    EXPECT_EQ(5, lines[0].priority);
    EXPECT_EQ("vantrel::jniexception", lines[0].tag);
    return lines[0].text;
  }
};

TEST_F(JniExceptionTest, NothingPendingWritesNothing) {
  // With verbose enabled, an empty capture can't be put down to level filtering.
  zet_vantrel_SetLevel(kLevelVerbose);
  RecordCapture records;
  ConsoleCapture console;
  jniLogException(env_);
  EXPECT_TRUE(records.Records().empty());
  EXPECT_TRUE(console.Lines().empty());
}

TEST_F(JniExceptionTest, TraceGoesToConsoleAlwaysAndToTheLogWhenErrorsAreEnabled) {
  struct Case {
    VantrelLogLevel level;
    bool recorded;
  } cases[] = {{kLevelVerbose, true}, {kLevelError, true}, {kLevelFatal, false}, {kLevelNone, false}};
  const std::string trace = std::string(kPrefix) + "boom\n";
  // The record is made at kLevelError, so a level of kLevelError still lets it through and
  // kLevelFatal drops it. The console line is expected in all four cases.
  for (const Case& c : cases) {
    zet_vantrel_SetLevel(c.level);
    RecordCapture records;
    ConsoleCapture console;
    RaiseRuntime(u"boom");
    jniLogException(env_);

    // The report has to clear the exception: the next round makes JNI calls to build its own, and
    // most of those aren't allowed while one is pending.
    EXPECT_FALSE(env_->ExceptionCheck()) << "level " << c.level;
    EXPECT_EQ(trace, ReportLine(console));
    auto all = records.Records();
    ASSERT_EQ(c.recorded ? 1u : 0u, all.size()) << "level " << c.level;
    if (!c.recorded) continue;
    EXPECT_EQ("jni exception " + trace, all[0].text);
    EXPECT_EQ(kLevelError, all[0].info.level);
    EXPECT_EQ("vantrel", all[0].tag);
    EXPECT_EQ("jniLogException", all[0].funcname);
    // This is a position in the library's source, so moving the logging call there means changing
    // the number here.
    EXPECT_EQ(153, all[0].info.line);
    EXPECT_EQ(0, all[0].info.force_console);
    EXPECT_EQ("comm/jni/util/comm_function", all[0].filename);
  }
}

TEST_F(JniExceptionTest, LongTraceIsCutBetweenCharactersWithin1023Bytes) {
  const std::string p = kPrefix;  // 28 bytes
  // The 1023-byte limit less the 28-byte prefix leaves 995 bytes for the message. A cut trace also
  // loses its closing newline, which is why only the short nul case expects one.
  struct Case {
    const char* what;
    std::u16string message;
    std::string expected;
  } cases[] = {
      {"ascii", std::u16string(2000, u'a'), p + std::string(995, 'a')},
      {"two-byte", std::u16string(600, u'\u00e9'), [&] {
         std::string s = p;
         // 497 characters take 994 of the 995 bytes; the odd byte stays unused rather than holding
         // half a character.
         for (int k = 0; k < 497; ++k) s += "\xc3\xa9";
         return s;
       }()},
      {"three-byte", std::u16string(400, u'\u20ac'), [&] {
         std::string s = p;
         // 331 characters take 993 bytes, and the two left over can't hold another.
         for (int k = 0; k < 331; ++k) s += "\xe2\x82\xac";
         return s;
       }()},
      {"surrogate pair", [] {
         std::u16string s;
         for (int k = 0; k < 200; ++k) s += u"\U0001F600";
         return s;
       }(),
       [&] {
         std::string s = p;
         // Modified UTF-8 writes each half of a surrogate pair as three bytes, six for the pair.
         // 165 pairs take 990 bytes; the five left would fit one half, but a pair is not split.
         for (int k = 0; k < 165; ++k) s += "\xed\xa0\xbd\xed\xb8\x80";
         return s;
       }()},
      {"two-byte at the edge", std::u16string(994, u'a') + u"\u00e9", p + std::string(994, 'a')},
      {"pair at the edge", std::u16string(993, u'a') + u"\U0001F600", p + std::string(993, 'a')},
      {"exact fit", std::u16string(993, u'a') + u"\u00e9", p + std::string(993, 'a') + "\xc3\xa9"},
      {"nul character", std::u16string(u"x\0y", 3), p + "x\xc0\x80y\n"},
  };
  zet_vantrel_SetLevel(kLevelError);
  for (const Case& c : cases) {
    RecordCapture records;
    ConsoleCapture console;
    RaiseRuntime(c.message);
    jniLogException(env_);
    EXPECT_EQ(c.expected, ReportLine(console)) << c.what;
    auto all = records.Records();
    ASSERT_EQ(1u, all.size()) << c.what;
    EXPECT_EQ("jni exception " + c.expected, all[0].text) << c.what;
  }
}

TEST_F(JniExceptionTest, UnprintableTraceFallsBackToNameAndMessage) {
  // Class name and separator take 54 bytes, so 484 two-byte characters bring the text to 1022; one
  // more would make 1024.
  std::string long_expected = std::string(kBrokenClass) + ": ";
  while (long_expected.size() + 2 <= 1023) long_expected += "\xc3\xa9";
  struct Case {
    const char* what;
    const char16_t* message;  // null for no message
    bool message_throws;
    std::string expected;
  } cases[] = {
      {"message", u"half", false, std::string(kBrokenClass) + ": half"},
      {"no message", nullptr, false, kBrokenClass},
      {"message throws", u"half", true, kBrokenClass},
      {"long message", nullptr, false, long_expected},
  };
  std::u16string long_message(800, u'\u00e9');
  // The table keeps only a raw pointer, so long_message must stay alive and unmodified until the
  // loop ends.
  cases[3].message = long_message.c_str();

  for (const Case& c : cases) {
    ConsoleCapture console;
    jstring text = c.message != nullptr ? vantrel_test::NewJavaString(env_, c.message) : nullptr;
    jobject error = vantrel_test::NewFixture(env_, "com/halvorn/zetvantrel/fixtures/BrokenTraceException",
                                             "(Ljava/lang/String;Z)V", text,
                                             static_cast<jboolean>(c.message_throws));
    ASSERT_NE(nullptr, error);
    vantrel_test::ThrowObject(env_, error);
    jniLogException(env_);
    EXPECT_FALSE(env_->ExceptionCheck()) << c.what;
    EXPECT_EQ(c.expected, ReportLine(console)) << c.what;
  }
}

}  // namespace
