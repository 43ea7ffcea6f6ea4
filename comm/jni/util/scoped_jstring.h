// A view of one Java string's modified UTF-8 characters for the length of a
// scope inside one native call, on the thread whose JNIEnv it was given.
// GetChars is null for a null string, while a Java exception is pending, or
// when the runtime could not provide the characters. The destructor gives
// back what the constructor obtained. A null env is reported as a failed check
// and leaves the view empty.
#ifndef VANTREL_COMM_JNI_UTIL_SCOPED_JSTRING_H_
#define VANTREL_COMM_JNI_UTIL_SCOPED_JSTRING_H_

#include <jni.h>

class ScopedJstring {
 public:
  ScopedJstring(JNIEnv* _env, jstring _jstr);
  ~ScopedJstring();

  const char* GetChars() const;

  ScopedJstring(const ScopedJstring&) = delete;
  ScopedJstring& operator=(const ScopedJstring&) = delete;

 private:
  JNIEnv* env_;
  jstring jstr_;
  const char* chars_;
  bool release_chars_;
};

#endif  // VANTREL_COMM_JNI_UTIL_SCOPED_JSTRING_H_
