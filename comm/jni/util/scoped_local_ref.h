// Owns one JNI local reference and deletes it when the scope ends, so that
// every early return of a native helper gives back what it made. Only for
// the thread whose JNIEnv it holds; deleting is allowed with an exception
// pending.
#ifndef VANTREL_COMM_JNI_UTIL_SCOPED_LOCAL_REF_H_
#define VANTREL_COMM_JNI_UTIL_SCOPED_LOCAL_REF_H_

#include <jni.h>

template <typename T>
class ScopedLocalRef {
 public:
  ScopedLocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~ScopedLocalRef() { reset(); }

  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  void reset() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    ref_ = nullptr;
  }

  ScopedLocalRef(const ScopedLocalRef&) = delete;
  ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;

 private:
  JNIEnv* env_;
  T ref_;
};

#endif  // VANTREL_COMM_JNI_UTIL_SCOPED_LOCAL_REF_H_
