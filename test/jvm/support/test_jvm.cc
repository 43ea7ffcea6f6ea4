/*
 * Starts a Java virtual machine inside the test process and wraps the JNI steps tests share:
 * making strings and fixture objects, throwing, and reading a pending exception. The helpers take
 * the env as an argument and keep no state of their own. Objects they return are local references,
 * valid until the caller's local frame is popped.
 */
#include "jvm/support/test_jvm.h"

#include <gtest/gtest.h>
#include <stdarg.h>

#include <mutex>

namespace vantrel_test {
namespace {

JNIEnv* CreateJvm() {
  std::string class_path = std::string("-Djava.class.path=") + VANTREL_JNI_FIXTURES_JAR;
  JavaVMOption options[] = {
      {const_cast<char*>(class_path.c_str()), nullptr},
      {const_cast<char*>("-Xmx64m"), nullptr},
      {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
      {const_cast<char*>("-XX:-UsePerfData"), nullptr},
  };
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_6;
  args.nOptions = sizeof(options) / sizeof(options[0]);
  args.options = options;
  // An option the VM doesn't recognize makes creation fail instead of being skipped.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) {
    ADD_FAILURE() << "JNI_CreateJavaVM failed: " << rc;
    return nullptr;
  }
  return env;
}

std::string CallStringMethod(JNIEnv* env, jobject obj, const char* name) {
  jclass clazz = env->GetObjectClass(obj);
  jmethodID method = env->GetMethodID(clazz, name, "()Ljava/lang/String;");
  auto str = static_cast<jstring>(env->CallObjectMethod(obj, method));
  std::string out;
  // Null, as from getMessage() on an exception without a message, yields an empty string.
  if (str != nullptr) {
    const char* chars = env->GetStringUTFChars(str, nullptr);
    out = chars;
    env->ReleaseStringUTFChars(str, chars);
    env->DeleteLocalRef(str);
  }
  env->DeleteLocalRef(clazz);
  return out;
}

}  // namespace

JNIEnv* TestJniEnv() {
  // Initialized once, so a failed start isn't retried: later calls return the same null.
  static JNIEnv* const env = CreateJvm();
  return env;
}

jstring NewJavaString(JNIEnv* env, const std::u16string& text) {
  return env->NewString(reinterpret_cast<const jchar*>(text.data()),
                        static_cast<jsize>(text.size()));
}

void ThrowObject(JNIEnv* env, jobject obj) { env->Throw(static_cast<jthrowable>(obj)); }

jobject NewFixture(JNIEnv* env, const char* class_path, const char* sig, ...) {
  jclass clazz = env->FindClass(class_path);
  if (clazz == nullptr) {
    ADD_FAILURE() << "missing class " << class_path;
    return nullptr;
  }
  jmethodID init = env->GetMethodID(clazz, "<init>", sig);
  va_list list;
  va_start(list, sig);
  jobject obj = env->NewObjectV(clazz, init, list);
  va_end(list);
  env->DeleteLocalRef(clazz);
  return obj;
}

PendingException DescribePending(JNIEnv* env) {
  PendingException out;
  jthrowable pending = env->ExceptionOccurred();
  if (pending == nullptr) return out;
  // Cleared first because the method calls below mustn't run with an exception pending; the same
  // object is thrown again afterwards.
  env->ExceptionClear();
  jclass clazz = env->GetObjectClass(pending);
  // clazz is itself a java.lang.Class object, so getName is looked up on Class, not on the
  // exception.
  out.class_name = CallStringMethod(env, clazz, "getName");
  out.message = CallStringMethod(env, pending, "getMessage");
  env->DeleteLocalRef(clazz);
  env->Throw(pending);
  env->DeleteLocalRef(pending);
  return out;
}

}  // namespace vantrel_test
