// A category's signed level filter, record delivery (ids, null texts,
// formatting, empty function) and its delayed release.
#include "comm/vantrel_logger_category.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/zet_vantrel_log.h"

namespace {

using vantrel::comm::VantrelLoggerCategory;

// Copies taken inside the delivery function, so a test can look at a record after Write or Print
// has returned.
struct Delivered {
  bool has_info;
  VantrelLoggerInfo_t info;
  std::string text;
};

// A category whose function keeps what it receives.
struct CategoryFixture {
  // The function captures this, so a fixture must stay where it was built: a copy would share the
  // category and release it twice.
  CategoryFixture()
      : category(VantrelLoggerCategory::NewInstance(0x1234, [this](const VantrelLoggerInfo_t* info,
                                                                   const char* log) {
          // A null record is kept as a zeroed one; has_info tells it apart from a real record
          // whose fields happen to be zero.
          got.push_back({info != nullptr, info != nullptr ? *info : VantrelLoggerInfo_t{}, log});
        })) {}
  ~CategoryFixture() { VantrelLoggerCategory::__Release(category); }
  std::vector<Delivered> got;
  VantrelLoggerCategory* category;
};

// Sets the three ids and a level that differs from kLevelFatal, so a raised level is visible. The
// remaining fields are zero or null.
VantrelLoggerInfo_t Record(intmax_t pid, intmax_t tid, intmax_t maintid) {
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  info.tag = "tag";
  info.pid = pid;
  info.tid = tid;
  info.maintid = maintid;
  return info;
}

// Lets the table use numbers that have no level name, such as -1 and 7.
VantrelLogLevel Level(int value) { return static_cast<VantrelLogLevel>(value); }

// A record passes when asked >= category_level, as signed numbers. For {6, -1}, -1 >= 6 is false;
// compared as unsigned, -1 would be the largest value and pass. For {-1, 0} an unsigned comparison
// would wrongly refuse.
TEST(CategoryLevelTest, ComparesAsSigned) {
  struct Case {
    int category_level;
    int asked;
    bool enabled;
  } cases[] = {
      {6, 5, false}, {6, 6, true},   {6, 0, false},   {6, -1, false},  // -1 is below 6
      {2, 1, false}, {2, 2, true},   {2, 5, true},    {-1, 0, true},   // -1 enables all
      {-1, 6, true}, {-1, -1, true}, {-1, -2, false}, {7, 6, false},
  };
  CategoryFixture f;
  // A new category starts at kLevelNone, so it refuses the ordinary levels until SetLevel is
  // called.
  EXPECT_EQ(kLevelNone, f.category->GetLevel());
  for (const Case& c : cases) {
    f.category->SetLevel(Level(c.category_level));
    EXPECT_EQ(c.category_level, static_cast<int>(f.category->GetLevel()));
    EXPECT_EQ(c.enabled, f.category->IsEnabledFor(Level(c.asked)))
        << "level " << c.category_level << ", asked " << c.asked;
  }
  // Changing the level again and again has not touched the appender given at creation.
  EXPECT_EQ(0x1234u, f.category->GetAppender());
}

// -1 means unset. One id that is set, as in {-1, -1, 7}, marks the record as the caller's own, and
// the other two stay -1 rather than being mixed with ids of the current thread.
TEST(CategoryWriteTest, FillsIdsOnlyWhenAllThreeAreUnset) {
  struct Case {
    intmax_t pid, tid, maintid;
    bool filled;
  } cases[] = {
      {-1, -1, -1, true}, {-1, -1, 7, false}, {-1, 7, -1, false},
      {7, -1, -1, false}, {1, 2, 3, false},
  };
  for (const Case& c : cases) {
    CategoryFixture f;
    VantrelLoggerInfo_t info = Record(c.pid, c.tid, c.maintid);
    f.category->Write(&info, "text");
    // Checked straight after Write without any waiting: delivery happens inside the call, on the
    // calling thread. That is also why zet_vantrel_tid() called here gives the expected tid.
    ASSERT_EQ(1u, f.got.size());
    EXPECT_EQ("text", f.got[0].text);
    intmax_t want_pid = c.filled ? zet_vantrel_pid() : c.pid;
    intmax_t want_tid = c.filled ? zet_vantrel_tid() : c.tid;
    intmax_t want_maintid = c.filled ? zet_vantrel_maintid() : c.maintid;
    // The delivered record is completed; the caller's own stays as it was.
    const VantrelLoggerInfo_t& seen = f.got[0].info;
    EXPECT_EQ(want_pid, seen.pid);
    EXPECT_EQ(want_tid, seen.tid);
    EXPECT_EQ(want_maintid, seen.maintid);
    EXPECT_EQ(kLevelInfo, seen.level);
    EXPECT_EQ(c.pid, info.pid);
    EXPECT_EQ(c.tid, info.tid);
    EXPECT_EQ(c.maintid, info.maintid);
  }
}

TEST(CategoryWriteTest, NullTextsBecomeFatalNotices) {
  struct Case {
    const char* name;
    // Takes the record as a pointer so that the same case can run with and without one.
    std::function<void(VantrelLoggerCategory*, VantrelLoggerInfo_t*)> write;
    const char* text;
  } cases[] = {
      {"Write", [](VantrelLoggerCategory* c, VantrelLoggerInfo_t* i) { c->Write(i, nullptr); },
       "NULL == _log"},
      {"Print", [](VantrelLoggerCategory* c, VantrelLoggerInfo_t* i) { c->Print(i, nullptr); },
       "NULL == _format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a record there is no level to raise, but the notice text must still be delivered.
    for (bool with_record : {true, false}) {
      CategoryFixture f;
      VantrelLoggerInfo_t info = Record(1, 2, 3);
      c.write(f.category, with_record ? &info : nullptr);
      ASSERT_EQ(1u, f.got.size());
      EXPECT_EQ(c.text, f.got[0].text);
      EXPECT_EQ(with_record, f.got[0].has_info);
      if (with_record) {
        // The level is raised in the delivered copy, since a missing text is a caller's mistake
        // that should stand out.
        EXPECT_EQ(kLevelFatal, f.got[0].info.level);
        EXPECT_EQ(kLevelInfo, info.level);  // the caller's record is not written
      }
    }
  }
}

// A record in read-only memory: completing it in place would crash.
const VantrelLoggerInfo_t kReadOnlyRecord = {
    kLevelWarn, "ro", "ro.cc", "Fn", 3, {0, 0}, -1, -1, -1, 0};

TEST(CategoryWriteTest, ReadOnlyRecordIsCompletedInACopy) {
  CategoryFixture f;
  // Covers the paths that change a record: a null text sets level and ids, while the valid format
  // in the third call needs only the ids.
  f.category->Write(&kReadOnlyRecord, nullptr);
  f.category->Print(&kReadOnlyRecord, nullptr);
  f.category->Print(&kReadOnlyRecord, "%d", 5);
  ASSERT_EQ(3u, f.got.size());
  const char* texts[] = {"NULL == _log", "NULL == _format", "5"};
  // The third record keeps kLevelWarn because its format was valid.
  const VantrelLogLevel levels[] = {kLevelFatal, kLevelFatal, kLevelWarn};
  for (size_t i = 0; i < f.got.size(); ++i) {
    EXPECT_EQ(texts[i], f.got[i].text);
    EXPECT_EQ(levels[i], f.got[i].info.level) << texts[i];
    EXPECT_EQ(zet_vantrel_pid(), f.got[i].info.pid) << texts[i];
    EXPECT_EQ(zet_vantrel_tid(), f.got[i].info.tid) << texts[i];
  }
  // Reads the original again: the ids filled in for delivery were not written back to it.
  EXPECT_EQ(-1, kReadOnlyRecord.pid);
  EXPECT_EQ(kLevelWarn, kReadOnlyRecord.level);
}

TEST(CategoryWriteTest, PrintFormatsAndCutsAt4095Characters) {
  CategoryFixture f;
  VantrelLoggerInfo_t info = Record(1, 2, 3);
  f.category->Print(&info, "%s=%d", "answer", 42);
  // 5000 characters against a limit of 4095: the last 905 are dropped without a notice, and the
  // level stays as it was.
  std::string wide(5000, 'x');
  f.category->Print(&info, "%s", wide.c_str());
  ASSERT_EQ(2u, f.got.size());
  EXPECT_EQ("answer=42", f.got[0].text);
  EXPECT_EQ(std::string(4095, 'x'), f.got[1].text);
  EXPECT_EQ(kLevelInfo, info.level);
}

TEST(CategoryWriteTest, EmptyFunctionDropsRecordsAndLeavesThemUnchanged) {
  // An empty function is allowed at creation; the category then has nowhere to deliver to.
  VantrelLoggerCategory* category = VantrelLoggerCategory::NewInstance(0, nullptr);
  VantrelLoggerInfo_t info = Record(-1, -1, -1);
  // With a function, the null text would give a fatal notice and the unset ids would be filled in.
  // Here neither happens, so the checks below see -1 and kLevelInfo.
  category->Write(&info, nullptr);
  category->Print(&info, "%d", 1);
  EXPECT_EQ(-1, info.pid);
  EXPECT_EQ(-1, info.tid);
  EXPECT_EQ(-1, info.maintid);
  EXPECT_EQ(kLevelInfo, info.level);
  VantrelLoggerCategory::__Release(category);
  // Releasing null is accepted and does nothing.
  VantrelLoggerCategory::__Release(nullptr);
}

// The function's own state tells when the category (and its function) is gone.
struct Gone {
  explicit Gone(std::promise<void>* p) : done(p) {}
  // set_value may be called only once per promise. Holding Gone through a shared_ptr keeps that
  // true even when the function is copied, as the copies share one Gone.
  ~Gone() { done->set_value(); }
  std::promise<void>* done;
};

TEST(CategoryReleaseTest, DelayedReleaseKeepsTheCategoryUsableUntilItRuns) {
  using Clock = std::chrono::steady_clock;
  std::promise<void> released;
  std::future<void> released_future = released.get_future();
  std::vector<std::string> got;
  auto gone = std::make_shared<Gone>(&released);
  VantrelLoggerCategory* category = VantrelLoggerCategory::NewInstance(
      0, [gone, &got](const VantrelLoggerInfo_t*, const char* log) { got.push_back(log); });
  // Drops the test's own reference. From here on the function's capture alone keeps Gone alive, so
  // released becomes ready when the category frees its function.
  gone.reset();

  // Taken before DelayRelease, so the time measured below cannot come out shorter than the real
  // delay.
  Clock::time_point start = Clock::now();
  VantrelLoggerCategory::DelayRelease(category);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // 100 ms is far inside the 5000 ms delay, so the category must still deliver.
  category->Write(nullptr, "after the release");
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("after the release", got[0]);

  // Waiting here also keeps got and released alive until the category is gone. The 30 seconds are
  // only an upper bound that stops a hang.
  ASSERT_EQ(std::future_status::ready, released_future.wait_for(std::chrono::seconds(30)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5000));
}

}  // namespace
