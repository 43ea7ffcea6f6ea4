// Borrowing a Java string's characters for one scope.

#include "comm/jni/util/scoped_jstring.h"

#include "comm/assert_report.h"

namespace {
constexpr const char* kUnit = "comm/jni/util/scoped_jstring";
constexpr int kLineEnvNull = 33;
}  // namespace

ScopedJstring::ScopedJstring(JNIEnv* _env, jstring _jstr)
    : env_(nullptr), jstr_(nullptr), chars_(nullptr), release_chars_(false) {
  if (_env == nullptr) {
    AssertFailed(kUnit, kLineEnvNull, "ScopedJstring", "env_");
    return;
  }
  env_ = _env;
  release_chars_ = true;
  // With an exception pending no characters are taken, and JNI allows no new
  // reference either; the view stays empty.
  if (env_->ExceptionCheck()) return;
  jstr_ = static_cast<jstring>(env_->NewLocalRef(_jstr));
  if (jstr_ == nullptr) return;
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
