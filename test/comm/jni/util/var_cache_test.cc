// The method record ordering, the registration sets and the one var cache.
#include "comm/jni/util/var_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "comm/jni/util/scoped_jstring.h"
#include "support/record_capture.h"
#include "support/report_expectations.h"

namespace {

using vantrel_test::ExpectedReport;
using vantrel_test::RecordCapture;

// Compares method records pairwise, then registers classes and methods through free functions, and
// finally asks for the cache from two threads at once. A RecordCapture collects what is reported
// during its lifetime, and ExpectReports compares that with the expected assertion texts and
// numbers. The registration sets keep their entries from one call to the next and no test empties
// them. A new test therefore needs class names of its own, because a name already registered turns
// an expected true into false.
TEST(JniMethodInfoTest, OrdersByClassThenNameThenDescriptor) {
  struct Case {
    JniMethodInfo a, b;
    bool a_first;
  } cases[] = {
      {{"a/B", "z", "z"}, {"a/C", "a", "a"}, true},
      {{"a/B", "m", "z"}, {"a/B", "n", "a"}, true},
      {{"a/B", "m", "(I)V"}, {"a/B", "m", "(J)V"}, true},
      {{"a/B", "m", "()V"}, {"a/B", "m", "()V"}, false},
      {{"a/B", "m", "()"}, {"a/B", "m", "()V"}, true},  // a prefix comes first
      {{"a/B", "m", "x"}, {"a/B", "m", "\xc3\xa9"}, true},  // bytes compare unsigned
      {{"a/B", "\xc3\xa9", "x"}, {"a/B", "z", "x"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a_first, c.a < c.b) << c.a.classname << " " << c.a.methodname << " " << c.a.methodsig;
    // The reverse comparison is checked only for ordered pairs, since a false a_first has two
    // meanings here: the records are equal, or b comes first.
    if (c.a_first) EXPECT_FALSE(c.b < c.a);
  }
}

TEST(RegistrationTest, RepeatsAreRefusedPerSet) {
  EXPECT_TRUE(AddClass("test/Registered"));
  EXPECT_FALSE(AddClass("test/Registered"));
  EXPECT_TRUE(AddClass("test/Registered2"));

  EXPECT_TRUE(AddMethod("test/Registered", "run", "()V"));
  EXPECT_TRUE(AddStaticMethod("test/Registered", "run", "()V"));  // a separate set
  EXPECT_FALSE(AddMethod("test/Registered", "run", "()V"));
  EXPECT_FALSE(AddStaticMethod("test/Registered", "run", "()V"));
  // The descriptor is part of the key, so an overload of a registered name still counts as new.
  EXPECT_TRUE(AddMethod("test/Registered", "run", "(I)V"));
}

TEST(RegistrationTest, NullTextsAreReportedAndAddNothing) {
  using Add = bool (*)(const char*, const char*, const char*);
  struct Case {
    Add add;
    const char* func;
    const char* classname;
    const char* methodname;
    const char* methodsig;
    // One entry per null text, in argument order: three nulls give 543, 544 and 545, so the checks
    // do not stop at the first failure.
    std::vector<ExpectedReport> reports;
  } cases[] = {
      {&AddMethod, "AddMethod", "test/Null", nullptr, "()V", {{"[ASSERT(_methodname != NULL)]", 544}}},
      {&AddMethod, "AddMethod", nullptr, nullptr, nullptr,
       {{"[ASSERT(_classname != NULL)]", 543}, {"[ASSERT(_methodname != NULL)]", 544},
        {"[ASSERT(_methodsig != NULL)]", 545}}},
      {&AddStaticMethod, "AddStaticMethod", nullptr, "m", "()V", {{"[ASSERT(_classname != NULL)]", 533}}},
      {&AddStaticMethod, "AddStaticMethod", "test/Null", "m", nullptr,
       {{"[ASSERT(_methodsig != NULL)]", 535}}},
  };
  for (const Case& c : cases) {
    // A fresh capture per row keeps the reports of earlier rows out of the comparison.
    RecordCapture records;
    EXPECT_FALSE(c.add(c.classname, c.methodname, c.methodsig)) << c.func;
    vantrel_test::ExpectReports(records, c.reports, c.func, "comm/jni/util/var_cache");
  }
  // Nothing was added by the refused calls.
  EXPECT_TRUE(AddMethod("test/Null", "m", "()V"));

  RecordCapture records;
  EXPECT_FALSE(AddClass(nullptr));
  vantrel_test::ExpectReports(records, {{"[ASSERT(_class_path != NULL)]", 483}}, "AddClass",
                              "comm/jni/util/var_cache");
}

TEST(VarCacheTest, FirstCallsFromTwoThreadsShareOneObject) {
  VarCache* seen[2] = {nullptr, nullptr};
  // Each thread writes its own element, and the joins come before the reads, so the test itself
  // has no data race.
  std::thread a([&] { seen[0] = VarCache::Instance(); });
  std::thread b([&] { seen[1] = VarCache::Instance(); });
  a.join();
  b.join();
  ASSERT_NE(nullptr, seen[0]);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], VarCache::Instance());
}

TEST(ScopedJstringTest, NullEnvIsReportedAndLeavesAnEmptyView) {
  RecordCapture records;
  {
    // The inner scope destroys the view while the capture is still active, so the single expected
    // report covers construction, GetChars and destruction together.
    ScopedJstring view(nullptr, nullptr);
    EXPECT_EQ(nullptr, view.GetChars());
  }
  vantrel_test::ExpectReports(records, {{"[ASSERT(env_)]", 33}}, "ScopedJstring",
                              "comm/jni/util/scoped_jstring");
}

}  // namespace
