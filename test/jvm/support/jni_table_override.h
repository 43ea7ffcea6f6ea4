// Test seam: swaps the calling thread's JNI function table for a copy in
// which a test replaces single entries (to count calls or to stand in for a
// function that would end the process), and puts the original back when it
// goes out of scope. Replacements reach the real functions through
// JniTableOverride::Original(). One override at a time, on one thread.
#ifndef VANTREL_TEST_JVM_SUPPORT_JNI_TABLE_OVERRIDE_H_
#define VANTREL_TEST_JVM_SUPPORT_JNI_TABLE_OVERRIDE_H_

#include <jni.h>

namespace vantrel_test {

class JniTableOverride {
 public:
  explicit JniTableOverride(JNIEnv* env);
  ~JniTableOverride();
  JniTableOverride(const JniTableOverride&) = delete;
  JniTableOverride& operator=(const JniTableOverride&) = delete;

  // The copy that is in force; assign entries to replace them.
  JNINativeInterface_& Table() { return table_; }
  static const JNINativeInterface_& Original();

 private:
  JNIEnv* env_;
  JNINativeInterface_ table_;
};

}  // namespace vantrel_test

#endif  // VANTREL_TEST_JVM_SUPPORT_JNI_TABLE_OVERRIDE_H_
