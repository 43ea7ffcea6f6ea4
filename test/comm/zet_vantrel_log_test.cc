// The process-wide level, the appender hook, record writes and the
// assertion reports of the flat interface.
#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "comm/assert_report.h"
#include "support/child_process.h"
#include "support/record_capture.h"

namespace {

using vantrel_test::RecordCapture;

// Levels set by these tests act on the whole process, so the fixture resets the level after each
// one. TearDown also runs when a fatal assertion ends a test body early.
class LevelTest : public ::testing::Test {
 protected:
  void TearDown() override { zet_vantrel_SetLevel(kLevelNone); }
};

// Reads the level without setting it first, so it relies on every earlier test having put
// kLevelNone back.
TEST_F(LevelTest, StartsAtNoneWhereOnlyLevelSixPasses) {
  EXPECT_EQ(kLevelNone, zet_vantrel_Level());
  EXPECT_FALSE(zet_vantrel_IsEnabledFor(kLevelFatal));
  EXPECT_TRUE(zet_vantrel_IsEnabledFor(kLevelNone));
}

TEST_F(LevelTest, ComparesAsUnsigned) {
  // A level is enabled when asked >= process_level with both taken as unsigned. For {2, -1} that
  // is 4294967295 >= 2, true; for {-1, 6} it is 6 >= 4294967295, false. A signed comparison would
  // turn both answers round.
  struct Case {
    int process_level;
    int asked;
    bool enabled;
  } cases[] = {
      {2, 1, false}, {2, 2, true}, {2, 5, true}, {2, 0, false},
      {2, -1, true},  // -1 is the largest unsigned value
      {6, -1, true},  {-1, 0, false}, {-1, 6, false}, {-1, -1, true},
      {0, 0, true},   {7, 6, false},
  };
  for (const Case& c : cases) {
    zet_vantrel_SetLevel(static_cast<VantrelLogLevel>(c.process_level));
    // Values outside the named levels, such as -1 and 7, must come back unchanged rather than
    // clamped.
    EXPECT_EQ(c.process_level, zet_vantrel_Level());
    EXPECT_EQ(c.enabled, zet_vantrel_IsEnabledFor(static_cast<VantrelLogLevel>(c.asked)))
        << "process level " << c.process_level << ", asked " << c.asked;
  }
}

void NoopHook(const VantrelLoggerInfo_t*, const char*) {}

// The hook is shared by the process, so the first expectation needs every earlier test to have
// removed its own. The last call shows that passing null really cleared the hook, and leaves none
// behind for later tests.
TEST(AppenderHookTest, SetReturnsPrevious) {
  EXPECT_EQ(nullptr, zet_vantrel_SetAppender(&NoopHook));
  EXPECT_EQ(&NoopHook, zet_vantrel_SetAppender(nullptr));
  EXPECT_EQ(nullptr, zet_vantrel_SetAppender(nullptr));
}

// Fields not set here are zero or null. Passing -1 for all three ids lets the write fill them in;
// any other combination must be kept as it is.
VantrelLoggerInfo_t RecordWithIds(intmax_t pid, intmax_t tid, intmax_t maintid) {
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  info.pid = pid;
  info.tid = tid;
  info.maintid = maintid;
  return info;
}

TEST(WriteTest, WithoutHookLeavesRecordUntouched) {
  ASSERT_EQ(nullptr, zet_vantrel_SetAppender(nullptr));
  VantrelLoggerInfo_t info = RecordWithIds(-1, -1, -1);
  // With a hook, null text would raise the level to kLevelFatal. The unchanged kLevelInfo below
  // shows that a write without a hook leaves the record alone even then.
  zet_vantrel_Write(&info, nullptr);
  EXPECT_EQ(-1, info.pid);
  EXPECT_EQ(-1, info.tid);
  EXPECT_EQ(-1, info.maintid);
  EXPECT_EQ(kLevelInfo, info.level);
  zet_vantrel_Write(nullptr, nullptr);  // must not crash
}

TEST(WriteTest, FillsIdsOnlyWhenAllThreeAreMinusOne) {
  RecordCapture capture;
  VantrelLoggerInfo_t all = RecordWithIds(-1, -1, -1);
  zet_vantrel_Write(&all, "a");
  // The ids are checked in the caller's own record, because the write stores them there and not
  // just in what the hook receives.
  EXPECT_EQ(zet_vantrel_pid(), all.pid);
  EXPECT_EQ(zet_vantrel_tid(), all.tid);
  EXPECT_EQ(zet_vantrel_maintid(), all.maintid);

  // One id that is not -1 is enough to stop the filling, so pid and tid reach the hook still as
  // -1.
  VantrelLoggerInfo_t partial = RecordWithIds(-1, -1, 7);
  zet_vantrel_Write(&partial, "b");
  auto records = capture.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(zet_vantrel_pid(), records[0].info.pid);
  EXPECT_EQ(-1, records[1].info.pid);
  EXPECT_EQ(-1, records[1].info.tid);
  EXPECT_EQ(7, records[1].info.maintid);
  EXPECT_EQ("b", records[1].text);
}

TEST(WriteTest, NullTextBecomesFatalNotice) {
  RecordCapture capture;
  VantrelLoggerInfo_t info = RecordWithIds(1, 2, 3);
  zet_vantrel_Write(&info, nullptr);
  // Without a record the notice still arrives, marked by has_info being false.
  zet_vantrel_Write(nullptr, nullptr);
  auto records = capture.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(kLevelFatal, records[0].info.level);
  EXPECT_EQ(kLevelFatal, info.level);
  EXPECT_EQ("NULL == _log", records[0].text);
  EXPECT_FALSE(records[1].has_info);
  EXPECT_EQ("NULL == _log", records[1].text);
}

// zet_vantrel_VPrint takes a va_list, so this wrapper turns a plain argument list into one. format
// may be null here, as it is just passed on.
void CallVPrint(VantrelLoggerInfo_t* info, const char* format, ...) {
  va_list list;
  va_start(list, format);
  zet_vantrel_VPrint(info, format, list);
  va_end(list);
}

TEST(VPrintTest, FormatsNullFormatAndCutsAt4095) {
  RecordCapture capture;
  VantrelLoggerInfo_t info = RecordWithIds(1, 2, 3);
  CallVPrint(&info, "%s-%d", "x", 42);
  CallVPrint(&info, nullptr);
  std::string long_text(5000, 'q');
  // A separate record keeps this call independent of the null format reported through info just
  // before.
  VantrelLoggerInfo_t second = RecordWithIds(1, 2, 3);
  CallVPrint(&second, "%s", long_text.c_str());
  auto records = capture.Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ("x-42", records[0].text);
  EXPECT_EQ(kLevelInfo, records[0].info.level);
  EXPECT_EQ("NULL == _format", records[1].text);
  EXPECT_EQ(kLevelFatal, records[1].info.level);
  EXPECT_EQ(std::string(4095, 'q'), records[2].text);
}

TEST(AssertReportTest, ReportsFreshFatalRecordAtEveryLevel) {
  // As an unsigned threshold -1 is above kLevelFatal, so the level check would refuse even a fatal
  // record. The report must arrive all the same.
  zet_vantrel_SetLevel(static_cast<VantrelLogLevel>(-1));
  RecordCapture capture;
  AssertFailed("/long/path/unit.cc", 12, "Func", "p");
  // This test has no LevelTest fixture, so it resets the level itself, before the ASSERT_EQ below
  // can leave the function.
  zet_vantrel_SetLevel(kLevelNone);
  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  const auto& r = records[0];
  EXPECT_EQ("[ASSERT(p)]", r.text);
  EXPECT_EQ(kLevelFatal, r.info.level);
  EXPECT_EQ("", r.tag);
  EXPECT_EQ("/long/path/unit.cc", r.filename);
  EXPECT_EQ("Func", r.funcname);
  EXPECT_EQ(12, r.info.line);
  EXPECT_EQ(zet_vantrel_pid(), r.info.pid);
  EXPECT_EQ(zet_vantrel_tid(), r.info.tid);
  EXPECT_EQ(zet_vantrel_maintid(), r.info.maintid);
  EXPECT_EQ(0, r.info.force_console);
  EXPECT_NE(0, r.info.timestamp.tv_sec);
}

TEST(AssertReportTest, Texts) {
  RecordCapture capture;
  std::string long_expression(5000, 'e');
  // The reports take file, function and line from this record, but not its tag, and they report
  // kLevelFatal although its level is zero.
  VantrelLoggerInfo_t caller{};
  caller.filename = "caller.cc";
  caller.funcname = "CallerFunc";
  caller.line = 77;
  caller.tag = "ignored";

  AssertFailedFormat("f.cc", 1, "F", "0 == ret", "%d", 22);
  AssertFailedFormat("f.cc", 1, "F", long_expression.c_str(), "%d", 22);
  // The text must be copied as it stands: read as a format, "% d" in it would be a conversion with
  // no argument.
  zet_vantrel_Assert(&caller, "p", "50% done");
  zet_vantrel_Assert(&caller, "p", nullptr);
  zet_vantrel_AssertP(&caller, "q", "%s=%d", "n", 3);

  auto records = capture.Records();
  ASSERT_EQ(5u, records.size());
  EXPECT_EQ("[ASSERT(0 == ret)]22", records[0].text);
  // "[ASSERT(" takes 8 of the 4095 characters, so 4087 of the 5000 'e' remain and the closing ")]"
  // and the 22 are cut off.
  EXPECT_EQ(("[ASSERT(" + long_expression).substr(0, 4095), records[1].text);
  EXPECT_EQ("[ASSERT(p)]50% done", records[2].text);
  EXPECT_EQ("[ASSERT(p)]", records[3].text);
  EXPECT_EQ("[ASSERT(q)]n=3", records[4].text);
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ("caller.cc", records[i].filename);
    EXPECT_EQ("CallerFunc", records[i].funcname);
    EXPECT_EQ(77, records[i].info.line);
    EXPECT_EQ("", records[i].tag);
    EXPECT_EQ(kLevelFatal, records[i].info.level);
  }
}

TEST(AssertReportTest, MacrosReportCallerPosition) {
  RecordCapture capture;
  int ret = 22;
  VANTREL_ASSERT(ret == 0);
  VANTREL_ASSERT2(ret == 0, "%d", ret);
  // This condition holds and must add no record, hence two records from three macros.
  VANTREL_ASSERT(ret == 22);
  auto records = capture.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("[ASSERT(ret == 0)]", records[0].text);
  EXPECT_EQ("[ASSERT(ret == 0)]22", records[1].text);
  EXPECT_NE(std::string::npos, records[0].filename.find("zet_vantrel_log_test.cc"));
}

// Asks the kernel on every call, so the answer cannot be an id kept from before a fork.
intmax_t SystemTid() { return static_cast<intmax_t>(syscall(SYS_gettid)); }

// True when zet_vantrel_tid() answers the system's id of the calling thread,
// asked twice (the second answer comes from what the first kept).
bool TidIsTheSystems() { return zet_vantrel_tid() == SystemTid() && zet_vantrel_tid() == SystemTid(); }

// Stores both answers for the thread it runs on; out must point to two intmax_t that live until
// the thread is joined.
void* TidOf(void* out) {
  static_cast<intmax_t*>(out)[0] = zet_vantrel_tid();
  static_cast<intmax_t*>(out)[1] = SystemTid();
  return nullptr;
}

TEST(IdsTest, PidEqualsMaintidAndThreadsDiffer) {
  EXPECT_EQ(zet_vantrel_pid(), zet_vantrel_maintid());
  EXPECT_EQ(static_cast<intmax_t>(getpid()), zet_vantrel_pid());
  EXPECT_TRUE(TidIsTheSystems());
  intmax_t other[2] = {0, 0};
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, nullptr, &TidOf, other));
  pthread_join(thread, nullptr);
  EXPECT_EQ(other[1], other[0]);
  EXPECT_NE(zet_vantrel_tid(), other[0]);
}

// Exit status of a child forked on the calling thread: 0 when the child's
// thread id is its own (not the parent's, kept before the fork), also in a
// grandchild. The children end with _exit: forked on another thread, they
// lack the main thread, and a leak check at exit would report what only its
// stack holds.
int ForkAndCheckTid() {
  // Asking before the fork makes sure the parent's id is already kept, so a child that wrongly
  // reused it would be noticed.
  const intmax_t parent = zet_vantrel_tid();
  return vantrel_test::RunInChild([parent]() -> int {
    if (zet_vantrel_tid() == parent || !TidIsTheSystems()) _exit(1);
    const intmax_t child = zet_vantrel_tid();
    int grandchild = vantrel_test::RunInChild(
        [child]() -> int { _exit(zet_vantrel_tid() != child && TidIsTheSystems() ? 0 : 1); });
    // Status 2 tells a failure in the grandchild from status 1, the child's own wrong id.
    _exit(grandchild == 0 ? 0 : 2);
  });
}

void* ForkAndCheckTidOnThread(void* status) {
  *static_cast<int*>(status) = ForkAndCheckTid();
  return nullptr;
}

TEST(IdsTest, ForkedChildHasItsOwnThreadId) {
  EXPECT_EQ(0, ForkAndCheckTid()) << "forked on the main thread";
  // Starts at -1 so that a status the thread did not store cannot pass for success.
  int status = -1;
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, nullptr, &ForkAndCheckTidOnThread, &status));
  pthread_join(thread, nullptr);
  EXPECT_EQ(0, status) << "forked on another thread";
}

}  // namespace
