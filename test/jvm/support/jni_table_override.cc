/*
 * The replaced table's pointer is kept in a file-wide variable, so the static Original() needs no
 * object but works only while an override exists.
 */
#include "jvm/support/jni_table_override.h"

namespace vantrel_test {
namespace {
const JNINativeInterface_* g_original = nullptr;
}  // namespace

JniTableOverride::JniTableOverride(JNIEnv* env) : env_(env), table_(*env->functions) {
  g_original = env->functions;
  env_->functions = &table_;
}

JniTableOverride::~JniTableOverride() {
  env_->functions = g_original;
  g_original = nullptr;
}

const JNINativeInterface_& JniTableOverride::Original() { return *g_original; }

}  // namespace vantrel_test
