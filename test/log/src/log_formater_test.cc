// The log line layout, the drop-and-report rule, body cutting, the newline
// rule, the time-zone text and the console echo.
#include "log/src/log_formater.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/console_capture.h"
#include "support/scoped_time_zone.h"

namespace {

// Formats into a zeroed buffer of the given size, as the write paths do.
class LineBuffer {
 public:
  explicit LineBuffer(size_t size) : mem_(size, '\0'), view_(mem_.data(), 0, size) {}
  PtrBuffer& view() { return view_; }
  std::string Text() const { return std::string(mem_.data(), view_.Length()); }
  const std::vector<char>& mem() const { return mem_; }

 private:
  std::vector<char> mem_;
  PtrBuffer view_;
};

std::string Format(const VantrelLoggerInfo_t* info, const char* body, size_t size = 16384) {
  LineBuffer line(size);
  log_formater(info, body, line.view());
  return line.Text();
}

using vantrel_test::ScopedTimeZone;

// 2024-03-05 01:07:06.042 UTC.
VantrelLoggerInfo_t SampleRecord() {
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  info.tag = "net";
  info.filename = "/a/b/conn.cc";
  info.funcname = "Open";
  info.line = 42;
  info.timestamp.tv_sec = 1709600826;
  info.timestamp.tv_usec = 42999;
  info.pid = 812;
  info.tid = 812;
  info.maintid = 812;
  return info;
}

TEST(LogFormaterTest, LineLayout) {
  ScopedTimeZone tz("XST-8");
  VantrelLoggerInfo_t info = SampleRecord();
  EXPECT_EQ("[I][2024-03-05 +80 09:07:06.042][812, 812*][net][conn.cc, Open, 42][connected\n",
            Format(&info, "connected"));

  info.tid = 813;
  info.timestamp.tv_sec = 0;
  info.tag = nullptr;
  info.funcname = nullptr;
  info.filename = nullptr;
  EXPECT_EQ("[I][][812, 813][][, , 42][x\n", Format(&info, "x"));
}

TEST(LogFormaterTest, TimeZoneText) {
  struct Case {
    const char* tz;
    const char* time;
  } cases[] = {
      {"UTC0", "[2024-03-05 +0 01:07:06.042]"},
      {"XST-8", "[2024-03-05 +80 09:07:06.042]"},
      {"IST-5:30", "[2024-03-05 +55 06:37:06.042]"},
      {"EST5", "[2024-03-04 +-50 20:07:06.042]"},
      {"HST10", "[2024-03-04 +-10 15:07:06.042]"},  // -100 cut to 3 characters
  };
  for (const Case& c : cases) {
    ScopedTimeZone tz(c.tz);
    VantrelLoggerInfo_t info = SampleRecord();
    EXPECT_EQ(std::string("[I]") + c.time, Format(&info, "b").substr(0, 3 + strlen(c.time)))
        << c.tz;
  }
}

// The time text is kept per second and thread: a zone changed by tzset shows
// at the next record of the same second, even when only the offset or only
// the daylight rule differs, and so does every other second and millisecond.
TEST(LogFormaterTimeText, FollowsTheZoneAndTheClockAtOnce) {
  struct Step {
    const char* tz;
    time_t seconds_later;
    long usec;
    const char* time;
  } steps[] = {
      {"XST-8", 0, 42999, "[2024-03-05 +80 09:07:06.042]"},
      {"XST-8", 0, 43000, "[2024-03-05 +80 09:07:06.043]"},
      {"XST-8XDT,J1,J365", 0, 43000, "[2024-03-05 +90 10:07:06.043]"},  // daylight all year
      {"XST-8", 0, 43000, "[2024-03-05 +80 09:07:06.043]"},
      {"XST-9", 0, 43000, "[2024-03-05 +90 10:07:06.043]"},  // same name, other offset
      {"YST5", 0, 43000, "[2024-03-04 +-50 20:07:06.043]"},
      {"YST5", 1, 0, "[2024-03-04 +-50 20:07:07.000]"},
      {"YST5", -1, 999999, "[2024-03-04 +-50 20:07:05.999]"},
      {"YST5", -1, 1500000, "[2024-03-04 +-50 20:07:05.1500]"},  // microseconds out of range
      {"YST5", -1, -2000, "[2024-03-04 +-50 20:07:05.-002]"},
      {"XST-8", 0, 42999, "[2024-03-05 +80 09:07:06.042]"},
  };
  ScopedTimeZone tz;
  for (const Step& step : steps) {
    tz.Set(step.tz);
    VantrelLoggerInfo_t info = SampleRecord();
    info.timestamp.tv_sec += step.seconds_later;
    info.timestamp.tv_usec = static_cast<suseconds_t>(step.usec);
    EXPECT_EQ(std::string("[I]") + step.time,
              Format(&info, "b").substr(0, 3 + strlen(step.time)))
        << step.tz << " " << step.seconds_later << " " << step.usec;
  }
}

// Threads that alternate between two seconds see their own texts; the
// thread sanitizer checks that nothing kept is shared between them.
TEST(LogFormaterTimeText, EveryThreadKeepsItsOwn) {
  ScopedTimeZone tz("XST-8");
  const char* const kTimes[] = {"[I][2024-03-05 +80 09:07:06.042]", "[I][2024-03-05 +80 14:07:07.042]"};
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const size_t which = (i + t) % 2;
        VantrelLoggerInfo_t info = SampleRecord();
        info.timestamp.tv_sec += static_cast<time_t>(which * (5 * 3600 + 1));
        if (Format(&info, "b").compare(0, strlen(kTimes[which]), kTimes[which]) != 0) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

// Seconds that local time cannot express (the year overflows) print no
// time, like a record without one, instead of an unset calendar.
TEST(LogFormaterTest, TimeOutsideTheCalendarIsLeftEmpty) {
  ScopedTimeZone tz("UTC0");
  const time_t cases[] = {INT64_MAX, INT64_MIN, INT64_MAX / 2};
  for (time_t sec : cases) {
    VantrelLoggerInfo_t info = SampleRecord();
    info.timestamp.tv_sec = sec;
    EXPECT_EQ("[I][][812, 812*][net][conn.cc, Open, 42][b\n", Format(&info, "b")) << sec;
  }
}

TEST(LogFormaterTest, LevelLetters) {
  struct Case {
    int level;
    const char* body;
    const char* prefix;
  } cases[] = {
      {0, "b", "[V]"}, {1, "b", "[D]"}, {2, "b", "[I]"}, {3, "b", "[W]"},
      {4, "b", "[E]"}, {5, "b", "[F]"}, {1, nullptr, "[F]"},
      {6, "b", "[?]"}, {-1, "b", "[?]"},  // outside the table: never read past it
  };
  for (const Case& c : cases) {
    VantrelLoggerInfo_t info = SampleRecord();
    info.level = static_cast<VantrelLogLevel>(c.level);
    std::string line = Format(&info, c.body);
    EXPECT_EQ(0u, line.find(c.prefix)) << c.level << ": " << line;
    if (c.body == nullptr) {
      EXPECT_NE(std::string::npos, line.find("][error!! NULL==_logbody\n"));
    }
  }
}

TEST(LogFormaterTest, NewlineRuleAndNullRecord) {
  EXPECT_EQ("abc\n", Format(nullptr, "abc"));
  EXPECT_EQ("abc\n", Format(nullptr, "abc\n"));
  EXPECT_EQ("\n", Format(nullptr, ""));
  EXPECT_EQ("error!! NULL==_logbody\n", Format(nullptr, nullptr));
  EXPECT_EQ("a\n", Format(nullptr, "a\n\0b"));
}

TEST(LogFormaterTest, LongBodyIsCutToLeaveRoom) {
  VantrelLoggerInfo_t info = SampleRecord();
  std::string body(20000, 'b');
  std::string line = Format(&info, body.c_str());
  size_t header = line.find("][b") + 2;
  EXPECT_EQ(16384u - 130u - header, line.size() - header - 1);
  EXPECT_EQ('\n', line.back());

  // On a large view the body is cut at 65535 characters.
  std::string huge(70000, 'h');
  std::string big = Format(nullptr, huge.c_str(), 100000);
  EXPECT_EQ(65535u + 1u, big.size());
}

TEST(LogFormaterTest, LongHeaderIsCutWithoutNul) {
  VantrelLoggerInfo_t info = SampleRecord();
  std::string tag(2000, 't');
  info.tag = tag.c_str();
  std::string line = Format(&info, "body");
  EXPECT_EQ(1023u + 4u + 1u, line.size());
  EXPECT_EQ(std::string::npos, line.find('\0'));
  EXPECT_EQ("body\n", line.substr(1023));
}

TEST(LogFormaterTest, DropsRecordsWithoutRoomAndReportsCount) {
  VantrelLoggerInfo_t info = SampleRecord();
  // Exactly 5120 free is too little; the report line carries count and size.
  EXPECT_EQ("[F]log_size <= 5*1024, err(1, 9)\n", Format(&info, "123456789", 5120));

  // Under 128 bytes free only counts; the next report includes those drops.
  LineBuffer small(100);
  log_formater(&info, "xx", small.view());
  log_formater(&info, "yyy", small.view());
  EXPECT_EQ(0u, small.view().Length());
  EXPECT_EQ("[F]log_size <= 5*1024, err(3, 4)\n", Format(&info, "four", 4096));
  // The counters start again after a report.
  EXPECT_EQ("[F]log_size <= 5*1024, err(1, 0)\n", Format(nullptr, nullptr, 200));

  // One byte above the limit is room enough for the line.
  EXPECT_EQ("z\n", Format(nullptr, "z", 5121));
}

TEST(LogFormaterTest, AppendsAtPositionAfterEarlierLines) {
  LineBuffer line(16384);
  log_formater(nullptr, "one", line.view());
  log_formater(nullptr, "two\n", line.view());
  EXPECT_EQ("one\ntwo\n", line.Text());
}

TEST(BaseFileNameTest, Cases) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {nullptr, ""},          {"conn.cc", "conn.cc"},   {"/a/b/conn.cc", "conn.cc"},
      {"a\\b/c.cc", "b/c.cc"}, {"dir/", "dir/"},         {"x\\", "x\\"},
      {"/", "/"},             {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.want, BaseFileName(c.path)) << (c.path ? c.path : "null");
  }
}

TEST(ConsoleLogTest, PriorityTagAndText) {
  vantrel_test::ConsoleCapture capture;
  ConsoleLog(nullptr, "x");
  VantrelLoggerInfo_t info = SampleRecord();
  info.level = kLevelError;
  info.tag = nullptr;
  ConsoleLog(&info, "body");
  info.level = kLevelVerbose;
  info.tag = "tg";
  info.funcname = nullptr;
  ConsoleLog(&info, nullptr);
  std::string long_body(20000, 'l');
  ConsoleLog(nullptr, long_body.c_str());

  auto lines = capture.Lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(5, lines[0].priority);
  EXPECT_EQ("", lines[0].tag);
  EXPECT_EQ("x", lines[0].text);
  EXPECT_EQ(6, lines[1].priority);
  EXPECT_EQ("", lines[1].tag);
  EXPECT_EQ("[conn.cc, Open, 42]:body", lines[1].text);
  EXPECT_EQ(2, lines[2].priority);
  EXPECT_EQ("tg", lines[2].tag);
  EXPECT_EQ("[conn.cc, , 42]:NULL==log!!!", lines[2].text);
  EXPECT_EQ(16383u, lines[3].text.size());
}

// Levels far outside the table still give a priority (level + 2, wrapping
// like 32-bit arithmetic) without an overflow in the sum.
TEST(ConsoleLogTest, PriorityOfAnyLevel) {
  struct Case {
    int32_t level;
    int priority;
  } cases[] = {
      {6, 8}, {-2, 0}, {INT32_MAX - 1, INT32_MIN}, {INT32_MAX, INT32_MIN + 1}, {INT32_MIN, INT32_MIN + 2},
  };
  for (const Case& c : cases) {
    vantrel_test::ConsoleCapture capture;
    VantrelLoggerInfo_t info = SampleRecord();
    info.level = static_cast<VantrelLogLevel>(c.level);
    ConsoleLog(&info, "b");
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(c.priority, lines[0].priority) << c.level;
  }
}

}  // namespace
