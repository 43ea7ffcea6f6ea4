// Base fixture for tests that call JNI: the process's VM env, a local frame
// per test, and a clean state (no pending exception, level back to none)
// after each test.
#ifndef VANTREL_TEST_JVM_SUPPORT_JVM_TEST_BASE_H_
#define VANTREL_TEST_JVM_SUPPORT_JVM_TEST_BASE_H_

#include <gtest/gtest.h>
#include <jni.h>

#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"
#include "jvm/support/test_jvm.h"

namespace vantrel_test {

class JvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = TestJniEnv();
    ASSERT_NE(nullptr, env_);
    ASSERT_EQ(JNI_OK, env_->PushLocalFrame(64));
  }
  void TearDown() override {
    if (env_ == nullptr) return;
    env_->ExceptionClear();
    env_->PopLocalFrame(nullptr);
    zet_vantrel_SetLevel(kLevelNone);
  }

  JNIEnv* env_ = nullptr;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_JVM_SUPPORT_JVM_TEST_BASE_H_
