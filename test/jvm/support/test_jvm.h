// The test process's one Java virtual machine, created on first use with the
// test fixtures' classes on its class path. Only the thread that first asks
// is attached; tests use it from that thread.
#ifndef VANTREL_TEST_JVM_SUPPORT_TEST_JVM_H_
#define VANTREL_TEST_JVM_SUPPORT_TEST_JVM_H_

#include <jni.h>

#include <string>

namespace vantrel_test {

JNIEnv* TestJniEnv();

// A new Java string from UTF-16 units (any characters, surrogates included).
jstring NewJavaString(JNIEnv* env, const std::u16string& text);

// Makes obj the pending exception of the thread.
void ThrowObject(JNIEnv* env, jobject obj);

// A new object of class_path built with the constructor of descriptor sig.
jobject NewFixture(JNIEnv* env, const char* class_path, const char* sig, ...);

// The class name and message of the pending exception, which stays pending;
// empty texts when none is pending.
struct PendingException {
  std::string class_name;
  std::string message;
};
PendingException DescribePending(JNIEnv* env);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_JVM_SUPPORT_TEST_JVM_H_
