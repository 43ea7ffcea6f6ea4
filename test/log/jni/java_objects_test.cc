// Java ids as they go into a record: thread ids folded (low 16 bits
// exclusive-or the arithmetic high word), pids cut to their signed low word.
#include "log/jni/java_objects.h"

#include <gtest/gtest.h>
#include <stdint.h>

namespace {

using vantrel::jni::FoldJavaThreadId;
using vantrel::jni::JavaPid;

TEST(JavaObjectsTest, ThreadIdFolding) {
  struct Case {
    int64_t id;
    intmax_t want;
  } cases[] = {
      {1000, 1000},
      {65536 + 1000, 1000},
      {65536, 0},
      {(int64_t{1} << 32) + 2, 3},
      {-1, -65536},                            // the high word shifts in its sign
      {INT64_MIN, INT32_MIN},                  // 0 ^ (INT64_MIN >> 32)
      {(int64_t{0x12345678} << 32) | 0xABCDEF01, 0xEF01 ^ 0x12345678},
      {0x7FFFFFFF, 0xFFFF},                    // bits 16..31 are dropped, not kept
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, FoldJavaThreadId(c.id)) << c.id;
}

TEST(JavaObjectsTest, PidKeepsItsSignedLowWord) {
  struct Case {
    int64_t pid;
    intmax_t want;
  } cases[] = {
      {1234, 1234},
      {-1, -1},
      {(int64_t{1} << 32) + 5, 5},
      {0x80000000LL, INT32_MIN},
      {0xFFFFFFFFLL, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, JavaPid(c.pid)) << c.pid;
}

}  // namespace
