// The record builder: the text it collects, the error texts it writes into it,
// the moves between loggers and the record it writes when it goes out of scope.
#include "comm/vantrel_logger.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/time.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "support/record_capture.h"

namespace {

using vantrel::comm::string_cast;
using vantrel_test::CapturedRecord;
using vantrel_test::RecordCapture;

const char kFile[] = "unit/file";
const char kFunc[] = "Func";
constexpr int kLine = 42;

// Builds a logger at level, lets fill give it text and returns what it wrote.
template <typename Fill>
std::vector<CapturedRecord> Written(VantrelLogLevel level, Fill fill) {
  // The capture must exist before the logger is destroyed, because the record is written at that
  // moment. The inner scope forces this before Records() is read.
  RecordCapture capture;
  {
    VantrelLogger logger(level, "tag", kFile, kFunc, kLine, false, nullptr);
    fill(logger);
  }
  return capture.Records();
}

void ExpectOne(const std::vector<CapturedRecord>& records, VantrelLogLevel level,
               const std::string& text) {
  // ASSERT_EQ leaves this helper when the count is wrong, which protects the records[0] reads
  // below; the calling test goes on.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(level, records[0].info.level);
  EXPECT_EQ(text, records[0].text);
}

// The header fields a record takes from its logger's constructor.
void ExpectHeader(const CapturedRecord& r, VantrelLogLevel level, const char* tag,
                  int force_console) {
  EXPECT_EQ(level, r.info.level);
  EXPECT_EQ(tag, r.tag);
  EXPECT_EQ(kFile, r.filename);
  EXPECT_EQ(kFunc, r.funcname);
  EXPECT_EQ(kLine, r.info.line);
  EXPECT_EQ(force_console, r.info.force_console);
}

// The index is the position in the argument array, not the position of the placeholder in the
// format.
std::string NullEntry(int index) {
  return "{!!! void VantrelLogger::DoTypeSafeFormat: _args[" + std::to_string(index) +
         "] == NULL !!!}";
}

// what is the character after the percent sign, or empty when the format ends there.
std::string NotFit(const std::string& what) {
  return "{!!! void VantrelLogger::DoTypeSafeFormat: %" + what + " not fit mode !!!}";
}

TEST(VantrelLoggerTest, WritesTheHeaderItWasBuiltWith) {
  RecordCapture capture;
  struct timeval before;
  {
    VantrelLogger logger(kLevelWarn, "tag", kFile, kFunc, kLine, true, nullptr);
    logger << "text";
    // Read after the text was added but before the scope closes. A record stamped at construction
    // would normally be older than this and fail the comparison.
    gettimeofday(&before, nullptr);
  }
  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  const CapturedRecord& r = records[0];
  // The console flag given as true arrives as 1 in the record.
  ExpectHeader(r, kLevelWarn, "tag", 1);
  EXPECT_EQ("text", r.text);
  // Ids filled in by the flat write.
  EXPECT_EQ(zet_vantrel_pid(), r.info.pid);
  EXPECT_EQ(zet_vantrel_tid(), r.info.tid);
  // The time is that of going out of scope, not that of construction.
  EXPECT_TRUE(r.info.timestamp.tv_sec > before.tv_sec ||
              (r.info.timestamp.tv_sec == before.tv_sec &&
               r.info.timestamp.tv_usec >= before.tv_usec));
}

TEST(VantrelLoggerTest, WithoutTextNothingIsWritten) {
  // Even an error level writes nothing without text, and appending an empty string counts as no
  // text.
  EXPECT_TRUE(Written(kLevelError, [](VantrelLogger&) {}).empty());
  EXPECT_TRUE(Written(kLevelError, [](VantrelLogger& l) { l << ""; }).empty());
}

TEST(VantrelLoggerTest, StreamsAndPrintfBuildTheText) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because these lambdas capture nothing.
    void (*fill)(VantrelLogger&);
    const char* text;
  } cases[] = {
      {"append", [](VantrelLogger& l) { l << "a" << 12 << "b" << -3L; }, "a12b-3"},
      {"prepend", [](VantrelLogger& l) { l << "tail" >> "mid-" >> 1; }, "1mid-tail"},
      {"printf", [](VantrelLogger& l) { l("%s=%d", "x", 5)("|%03u", 7u); }, "x=5|007"},
      {"mixed", [](VantrelLogger& l) { l("n=%d ", 1) << "end"; }, "n=1 end"},
      {"common values",
       [](VantrelLogger& l) {
         // name dies when fill returns, before the logger writes its record, so the logger must
         // have copied the characters by then.
         const std::string name = "disk";
         // The shifts group from the left, so 1 followed by << 40 is two streamed values and gives
         // "140", not a shifted number.
         l << name << std::string_view("=full;") << static_cast<size_t>(3) << "/" << 4u << " "
           << 12.5 << " " << 0.25f << " " << true << " " << 'c' << " "
           << static_cast<uint64_t>(1) << 40 << " " << static_cast<int64_t>(-1) << " "
           << reinterpret_cast<void*>(0x10);
       },
       "disk=full;3/4 12.5 0.25 true c 140 -1 0x10"},
      {"prepend common values", [](VantrelLogger& l) { l << "]" >> 'x' >> 2.5 >> std::string("["); },
       "[2.5x]"},
  };
  // Order matters for >>, which puts each value in front of what is there: "tail", then
  // "mid-tail", then "1mid-tail".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOne(Written(kLevelInfo, c.fill), kLevelInfo, c.text);
  }
}

TEST(VantrelLoggerTest, OnePrintfAddsAtMost4095Characters) {
  const std::string big(5000, 'q');
  // The limit applies to one call, not to the record: 5000 characters are cut to 4095, and the "!"
  // streamed afterwards still fits, giving 4096.
  auto records = Written(kLevelInfo, [&](VantrelLogger& l) { l("%s", big.c_str()) << "!"; });
  ExpectOne(records, kLevelInfo, std::string(4095, 'q') + "!");
}

// A va_list can only be made inside a variadic function, so this wrapper stands between the tests
// and VPrintf. It passes a null format on unchanged for the error cases.
void VPrintfThrough(VantrelLogger& logger, const char* format, ...) {
  va_list list;
  va_start(list, format);
  logger.VPrintf(format, list);
  va_end(list);
}

TEST(VantrelLoggerTest, VPrintfExpandsTheList) {
  ExpectOne(Written(kLevelDebug, [](VantrelLogger& l) { VPrintfThrough(l, "%d-%s", 3, "z"); }),
            kLevelDebug, "3-z");
}

// Every error made while building the text lands in it, the rest of the text
// stays, and the record is raised to level 5 (also from level 6).
TEST(VantrelLoggerTest, BuildErrorsAreWrittenIntoTheText) {
  // Static, so the captureless lambdas below can name it. Its type is const char*, which makes <<
  // and >> treat it as a text that is missing.
  static const char* const kNullText = nullptr;
  struct Case {
    const char* name;
    void (*fill)(VantrelLogger&);
    std::string text;
  } cases[] = {
      {"null appended value", [](VantrelLogger& l) { l << "a" << kNullText << "b"; },
       "a{!!! VantrelLogger& VantrelLogger::operator<<(const vantrel::comm::string_cast& _value): "
       "_value.str() == NULL !!!}b"},
      {"null prepended value", [](VantrelLogger& l) { l << "rest" >> kNullText; },
       "{!!! VantrelLogger& VantrelLogger::operator>>(const vantrel::comm::string_cast& _value): "
       "_value.str() == NULL !!!}rest"},
      {"null printf format", [](VantrelLogger& l) { l(kNullText); },
       "{!!! VantrelLogger& VantrelLogger::operator()(const char* _format, ...): _format == NULL "
       "!!!}"},
      {"null vprintf format", [](VantrelLogger& l) { VPrintfThrough(l, kNullText); },
       "{!!! VantrelLogger& VantrelLogger::operator()(const char* _format, va_list _list): "
       "_format == NULL !!!}"},
  };
  // Covers levels on both sides of kLevelFatal. kLevelNone is numerically higher, so the result is
  // set to kLevelFatal rather than being the larger of the two.
  for (const VantrelLogLevel level : {kLevelVerbose, kLevelInfo, kLevelNone}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      ExpectOne(Written(level, c.fill), kLevelFatal, c.text);
    }
  }
}

// Up to three values are given; the rest of the sixteen entries are null.
struct FormatCase {
  const char* format;
  // Two kinds of missing value exist: an index past the end of this list leaves a null entry,
  // while a nullptr in the list gives an entry whose str() is null. They produce different
  // messages.
  std::vector<const char*> values;  // nullptr stands for a value without text
  std::string text;
  // When true, the record is expected at kLevelFatal instead of the kLevelInfo it was built with.
  bool error;
};

void RunFormatCases(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    auto records = Written(kLevelInfo, [&](VantrelLogger& l) {
      // A deque keeps its elements in place when it grows at the end. With a vector, growth could
      // move them and leave the pointers in args dangling.
      std::deque<string_cast> owned;
      // The empty braces make all entries null, so a placeholder without a value meets a null
      // pointer and not garbage.
      const string_cast* args[VantrelLogger::kMaxArgs] = {};
      for (size_t i = 0; i < c.values.size(); ++i) args[i] = &owned.emplace_back(c.values[i]);
      l.DoTypeSafeFormat(c.format, args);
    });
    ExpectOne(records, c.error ? kLevelFatal : kLevelInfo, c.text);
  }
}

// A numbered placeholder also advances the counter that %_ uses. In "%1%_", %1 takes y from index
// 1 and moves the counter from 0 to 1, so %_ takes y again. In "%_%0%_" the last one reads index
// 2, z. A doubled percent sign is plain text and does not count.
TEST(VantrelLoggerTest, PlaceholdersTakeTheirValues) {
  RunFormatCases({
      {"a%_b%_c", {"x", "y"}, "axbyc", false},
      {"%1%_", {"x", "y"}, "yy", false},
      {"%_%0%_", {"x", "y", "z"}, "xxz", false},
      {"%2%1%0", {"x", "y", "z"}, "zyx", false},
      {"100%%", {}, "100%", false},
      {"%%_%_", {"v"}, "%_v", false},
      {"plain", {}, "plain", false},
  });
}

TEST(VantrelLoggerTest, PlaceholdersTakeCommonValues) {
  const std::string user = "alice";
  // Named objects, since args keeps only their addresses; temporaries would be gone before the
  // format call. The id is the largest uint64_t, which would print as -1 if it went through a
  // signed type.
  const string_cast name(user), count(static_cast<size_t>(3)), ratio(0.75), ok(false),
      grade('B'), id(static_cast<uint64_t>(18446744073709551615ull)), view(std::string_view("xyz"));
  const string_cast* args[VantrelLogger::kMaxArgs] = {&name, &count, &ratio, &ok, &grade, &id, &view};
  ExpectOne(Written(kLevelInfo,
                    [&](VantrelLogger& l) { l.DoTypeSafeFormat("%_ %_ %_ %_ %_ %_ %_", args); }),
            kLevelInfo, "alice 3 0.75 false B 18446744073709551615 xyz");
}

// An unknown letter is reported, stays in the text and does not count: in "%x%_" the %_ still
// reads index 0, v. A numbered placeholder that fails does count: after %5 the %_ reads index 1,
// y. In "%%%" the first two signs give one percent sign and the third ends the format.
TEST(VantrelLoggerTest, PlaceholderErrorsAreWrittenIntoTheText) {
  RunFormatCases({
      {"a%_b%_c", {"x"}, "axb" + NullEntry(1) + "c", true},
      {"%_%_", {"x", nullptr},
       "x{!!! void VantrelLogger::DoTypeSafeFormat: _args[1]->str() == NULL !!!}", true},
      {"%9", {"x"}, NullEntry(9), true},
      // A failed placeholder still counts.
      {"%5%_", {"x", "y"}, NullEntry(5) + "y", true},
      {"%d", {"x"}, NotFit("d") + "d", true},
      {"a%", {}, "a" + NotFit(""), true},
      {"%%%", {}, "%" + NotFit(""), true},
      {"%x%_", {"v"}, NotFit("x") + "xv", true},
  });
}

TEST(VantrelLoggerTest, PlaceholderBeyondTheArgumentArrayReadsNoEntry) {
  std::deque<string_cast> owned;
  const string_cast* args[VantrelLogger::kMaxArgs] = {};
  std::string format, expected;
  // Fills every entry, so no null entry is left that could stop the placeholder added after the
  // loop.
  for (int i = 0; i < VantrelLogger::kMaxArgs; ++i) {
    // The value equals its index, so a skipped or repeated entry would show in the text as a wrong
    // number.
    args[i] = &owned.emplace_back(i);
    format += "%_";
    expected += std::to_string(i);
  }
  format += "%_";
  // The sixteen values use indexes 0 to 15, so the seventeenth placeholder asks for 16. It gets
  // the message of a null entry although the array has no such entry. The number follows kMaxArgs
  // and must change with it.
  expected += NullEntry(16);
  auto records = Written(kLevelInfo, [&](VantrelLogger& l) { l.DoTypeSafeFormat(format.c_str(), args); });
  ExpectOne(records, kLevelFatal, expected);
}

TEST(VantrelLoggerTest, NullFormatOrArgumentArrayIsReported) {
  // A null format is reported before the arguments matter; both are null here and only the format
  // is named.
  ExpectOne(Written(kLevelInfo, [](VantrelLogger& l) { l.DoTypeSafeFormat(nullptr, nullptr); }),
            kLevelFatal, "{!!! void VantrelLogger::DoTypeSafeFormat: _format == NULL !!!}");
  // A null array is handled like a null entry at the index asked for, and the text around the
  // placeholder survives.
  ExpectOne(Written(kLevelInfo, [](VantrelLogger& l) { l.DoTypeSafeFormat("<%_>", nullptr); }),
            kLevelFatal, "<" + NullEntry(0) + ">");
}

TEST(VantrelLoggerTest, AssertionWithoutTextIsStillReported) {
  RecordCapture capture;
  {
    VantrelLogger logger(kLevelInfo, "tag", kFile, kFunc, kLine, true, nullptr);
    // An assertion is enough to make the logger write, unlike a logger that has neither text nor
    // assertion.
    logger.Assert("a == b");
  }
  {
    VantrelLogger logger(kLevelInfo, "tag", kFile, kFunc, kLine, false, nullptr);
    logger.Assert("x");
    // The assertion text goes in front of what is streamed later, and %d comes out unchanged.
    logger << "detail %d";  // a text, not a format
  }
  auto records = capture.Records();
  // Both loggers were built at kLevelInfo with a tag, and the first with the console flag set. The
  // header check below shows that an assertion report takes over none of these three but keeps
  // file, function and line.
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("[ASSERT(a == b)]", records[0].text);
  EXPECT_EQ("[ASSERT(x)]detail %d", records[1].text);
  // The report's own header: level 5, empty tag, no console echo.
  for (const CapturedRecord& r : records) ExpectHeader(r, kLevelFatal, "", 0);
}

// What the receiver writes after a move, for both spellings of the move; the
// giver writes nothing afterwards.
TEST(VantrelLoggerTest, MoveAppendsTextAndPromotesTheReceiver) {
  // The levels given at construction decide, and an assertion does not raise them. With Warn
  // against Warn the giver is not higher, so its assertion is dropped; a Warn giver beats an
  // asserting Debug receiver and removes its assertion. In all cases the text is appended.
  struct Case {
    const char* name;
    VantrelLogLevel receiver_level;
    bool receiver_assert;
    VantrelLogLevel giver_level;
    bool giver_assert;
    // Expected level of the record. It is kLevelFatal whenever an assertion survives the move,
    // even if neither logger was built at that level.
    VantrelLogLevel level;
    std::string text;
  } cases[] = {
      {"higher giver raises the receiver", kLevelInfo, false, kLevelError, false, kLevelError,
       "rg"},
      {"lower giver changes nothing", kLevelError, false, kLevelInfo, false, kLevelError, "rg"},
      {"equal levels keep the receiver", kLevelWarn, false, kLevelWarn, true, kLevelWarn, "rg"},
      {"receiver assertion stays", kLevelFatal, true, kLevelInfo, false, kLevelFatal,
       "[ASSERT(recv)]rg"},
      {"higher giver passes its assertion", kLevelInfo, false, kLevelError, true, kLevelFatal,
       "[ASSERT(give)]rg"},
      {"higher plain giver ends the receiver's assertion", kLevelDebug, true, kLevelWarn, false,
       kLevelWarn, "rg"},
  };
  for (bool shift_left : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shift_left ? " (a << b)" : " (b >> a)"));
      RecordCapture capture;
      {
        // The receiver is in the outer scope, so the giver is destroyed first and anything it
        // wrote would already be captured at the check below.
        VantrelLogger receiver(c.receiver_level, "recv", kFile, kFunc, kLine, false, nullptr);
        receiver << "r";
        if (c.receiver_assert) receiver.Assert("recv");
        {
          VantrelLogger giver(c.giver_level, "give", kFile, kFunc, kLine, false, nullptr);
          giver << "g";
          if (c.giver_assert) giver.Assert("give");
          if (shift_left) {
            // Both spellings have the arrow pointing at the receiver and append to its end. This
            // differs from >> with a plain value, which prepends to the logger on its left.
            receiver << giver;
          } else {
            giver >> receiver;
          }
        }
        EXPECT_TRUE(capture.Records().empty()) << "the giver wrote a record";
      }
      // Now the receiver is gone too, and its single record holds both texts in the order "r",
      // "g".
      ExpectOne(capture.Records(), c.level, c.text);
    }
  }
}

TEST(VantrelLoggerTest, GiverWritesOnlyTextGivenAfterTheMove) {
  RecordCapture capture;
  {
    VantrelLogger receiver(kLevelInfo, "recv", kFile, kFunc, kLine, false, nullptr);
    // Declared after the receiver and therefore destroyed first, which is why its record comes
    // first in the list.
    VantrelLogger giver(kLevelWarn, "give", kFile, kFunc, kLine, false, nullptr);
    giver << "moved";
    // The receiver goes from Info to Warn, while the giver keeps its own level and tag and merely
    // loses its text.
    receiver << giver;
    giver << "later";
  }
  auto records = capture.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("later", records[0].text);
  EXPECT_EQ("give", records[0].tag);
  EXPECT_EQ(kLevelWarn, records[0].info.level);
  EXPECT_EQ("moved", records[1].text);
  EXPECT_EQ(kLevelWarn, records[1].info.level);
}

TEST(VantrelLoggerTest, MovingALoggerIntoItselfKeepsItsText) {
  auto records = Written(kLevelInfo, [](VantrelLogger& l) {
    l << "kept";
    // Appending a logger to itself and then emptying the giver would double or lose the text, so a
    // self move must have no effect in either direction.
    l << l;
    l >> l;
  });
  ExpectOne(records, kLevelInfo, "kept");
}

// The hook sees the finished record and may change or drop it.
TEST(VantrelLoggerTest, HookHasTheLastWord) {
  struct Case {
    const char* name;
    // Receives the record and the text by reference, and its return value decides whether they are
    // written. The "keep" case also shows that the time is already set when the hook runs.
    VantrelLogger::Hook hook;
    std::vector<std::string> texts;
    // Not compared for "drop", where no record exists to check.
    VantrelLogLevel level;
  } cases[] = {
      {"keep", [](VantrelLoggerInfo_t& info, std::string&) { return info.timestamp.tv_sec != 0; },
       {"text"},
       kLevelInfo},
      {"drop", [](VantrelLoggerInfo_t&, std::string&) { return false; }, {}, kLevelInfo},
      {"rewrite",
       [](VantrelLoggerInfo_t& info, std::string& text) {
         // Both changes must reach the written record, so the hook has to run before the write and
         // on the same objects.
         text += "+";
         info.level = kLevelError;
         return true;
       },
       {"text+"},
       kLevelError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordCapture capture;
    {
      VantrelLogger logger(kLevelInfo, "tag", kFile, kFunc, kLine, false, c.hook);
      logger << "text";
    }
    auto records = capture.Records();
    // Ends the test on a wrong count, so the loop below never reads past c.texts; for "drop" both
    // sizes are 0.
    ASSERT_EQ(c.texts.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(c.texts[i], records[i].text);
      EXPECT_EQ(c.level, records[i].info.level);
    }
  }
}

}  // namespace
