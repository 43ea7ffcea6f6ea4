// Boost errors as level-5 records, asked for level 5 first.
#include "comm/boost_exception.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <stdexcept>
#include <string>

#include <boost/throw_exception.hpp>

#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"
#include "support/record_capture.h"
#include "support/scoped_level.h"

namespace {

using vantrel_test::RecordCapture;
using vantrel_test::ScopedLevel;

TEST(BoostErrorTest, RecordOnlyWhenLevelFiveIsEnabled) {
  struct Case {
    VantrelLogLevel level;
    bool written;
  } cases[] = {{kLevelVerbose, true}, {kLevelFatal, true}, {kLevelNone, false}};
  // kLevelFatal is the boundary: the record has that level itself and is still written. Only
  // kLevelNone holds it back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ScopedLevel level(c.level);
    // Created anew for each case, so the count below covers one call only.
    RecordCapture capture;
    ReportBoostError(std::runtime_error("failed opening file: No such file or directory"));

    auto records = capture.Records();
    if (!c.written) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("boost exception:failed opening file: No such file or directory", records[0].text);
    EXPECT_EQ(kLevelFatal, records[0].info.level);
    EXPECT_EQ("vantrel", records[0].tag);
    EXPECT_EQ("comm/boost_exception", records[0].filename);
    // The record names throw_exception as its function although the test calls ReportBoostError
    // directly.
    EXPECT_EQ("throw_exception", records[0].funcname);
    EXPECT_EQ(27, records[0].info.line);
    EXPECT_EQ(0, records[0].info.force_console);
  }
}

// Prints to stderr because that is the stream a death test matches its pattern against.
void PrintRecord(const VantrelLoggerInfo_t*, const char* log) { fprintf(stderr, "%s\n", log); }

// The hook that Boost's inlined code calls is declared as never returning:
// it writes the record, then must not go back into that code.
TEST(BoostErrorDeathTest, HookWritesTheRecordAndDoesNotReturn) {
  // The statement runs in a child process, so the level and appender set in it do not reach other
  // tests. Passing takes both the child's death and the text on its stderr; a statement that
  // returns fails the test.
  EXPECT_DEATH(
      {
        zet_vantrel_SetLevel(kLevelFatal);
        zet_vantrel_SetAppender(&PrintRecord);
        boost::throw_exception(std::runtime_error("inline boost failure"));
      },
      "boost exception:inline boost failure");
}

}  // namespace
