// Borrowing a Java string's characters for one scope.

#include "comm/jni/util/scoped_jstring.h"

#include "comm/assert_report.h"

namespace {
constexpr int kLineEnvNull = 33;
}  // namespace

ScopedJstring::ScopedJstring(JNIEnv* _env, jstring _jstr)
    : env_(nullptr), jstr_(nullptr), chars_(nullptr), release_chars_(false) {
  if (_env == nullptr) {
    AssertFailed(__FILE__, kLineEnvNull, "ScopedJstring", "env_");
    return;
  }
  env_ = _env;
  jstr_ = static_cast<jstring>(env_->NewLocalRef(_jstr));
  release_chars_ = true;
  if (jstr_ == nullptr || env_->ExceptionCheck()) return;
  chars_ = env_->GetStringUTFChars(jstr_, nullptr);
}

ScopedJstring::~ScopedJstring() {
  // Releasing characters and deleting a local reference are allowed while an
  // exception is pending, so what was obtained is always given back.
  if (env_ == nullptr || jstr_ == nullptr) return;
  if (chars_ != nullptr && release_chars_) env_->ReleaseStringUTFChars(jstr_, chars_);
  env_->DeleteLocalRef(jstr_);
}

const char* ScopedJstring::GetChars() const {
  if (env_ == nullptr || env_->ExceptionCheck()) return nullptr;
  return chars_;
}
