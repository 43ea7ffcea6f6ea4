// Field-id look-up and the registration sets behind the load-time method table.

#include "comm/jni/util/var_cache.h"

#include <stdio.h>

#include <set>
#include <tuple>

#include "comm/assert_report.h"
#include "comm/jni/util/null_check.h"

namespace {

constexpr const char* kUnit = "comm/jni/util/var_cache";

// Report lines of this unit's failed checks; readers of the log match on them.
constexpr int kLineClzNull = 393;
constexpr int kLineFieldNameNull = 394;
constexpr int kLineSignatureNull = 395;
constexpr int kLineFidNull = 420;
constexpr int kLineClassPathNull = 483;

constexpr size_t kErrorMessageSize = 512;
const char kFieldErrorFormat[] = "field:%s, sig:%s";

bool Present(const void* arg, int line, const char* func, const char* expression) {
  return JniArgPresent(arg, kUnit, line, func, expression);
}

// The three checks of one method-registration function, in parameter order.
struct MethodChecks {
  const char* func;
  int classname_line;
  int methodname_line;
  int methodsig_line;
};

constexpr MethodChecks kStaticMethodChecks{"AddStaticMethod", 533, 534, 535};
constexpr MethodChecks kMethodChecks{"AddMethod", 543, 544, 545};

std::set<JniMethodInfo>& StaticMethodSet() {
  static std::set<JniMethodInfo> s_static_method_set;
  return s_static_method_set;
}

std::set<JniMethodInfo>& MethodSet() {
  static std::set<JniMethodInfo> s_method_set;
  return s_method_set;
}

bool AddMethodTo(std::set<JniMethodInfo>& (*set)(), const MethodChecks& checks,
                 const char* _classname, const char* _methodname, const char* _methodsig) {
  // Every null argument is reported, not only the first.
  bool ok = Present(_classname, checks.classname_line, checks.func, "_classname != NULL");
  ok = Present(_methodname, checks.methodname_line, checks.func, "_methodname != NULL") && ok;
  ok = Present(_methodsig, checks.methodsig_line, checks.func, "_methodsig != NULL") && ok;
  if (!ok) return false;
  return set().insert(JniMethodInfo(_classname, _methodname, _methodsig)).second;
}

}  // namespace

bool JniMethodInfo::operator<(const JniMethodInfo& _other) const {
  // std::string compares bytes as unsigned characters, shorter prefix first.
  return std::tie(classname, methodname, methodsig) <
         std::tie(_other.classname, _other.methodname, _other.methodsig);
}

VarCache* VarCache::Instance() {
  // Built exactly once, also under concurrent first calls; never destroyed.
  static VarCache* const sg_var_cache = new VarCache();
  return sg_var_cache;
}

jfieldID VarCache::GetFieldId(JNIEnv* _env, jclass _clz, const char* _field_name,
                              const char* _signature) {
  // ExceptionCheck answers the same question as ExceptionOccurred without a local reference.
  if (_env->ExceptionCheck()) return nullptr;

  bool ok = Present(_clz, kLineClzNull, "GetFieldId", "_clz != NULL");
  ok = Present(_field_name, kLineFieldNameNull, "GetFieldId", "_field_name != NULL") && ok;
  ok = Present(_signature, kLineSignatureNull, "GetFieldId", "_signature != NULL") && ok;
  if (!ok) return nullptr;

  jfieldID fid = _env->GetFieldID(_clz, _field_name, _signature);
  if (fid == nullptr) {
    AssertFailedFormat(kUnit, kLineFidNull, "GetFieldId", "fid != NULL", kFieldErrorFormat,
                       _field_name, _signature);
  }

  if (_env->ExceptionCheck()) {
    // The caller's Java side learns which field of which type the library expected.
    _env->ExceptionClear();
    char message[kErrorMessageSize] = {0};
    snprintf(message, sizeof(message), kFieldErrorFormat, _field_name, _signature);
    jclass error_class = _env->FindClass("java/lang/UnsatisfiedLinkError");
    if (error_class != nullptr) {
      _env->ThrowNew(error_class, message);
      _env->DeleteLocalRef(error_class);
    }
  }
  return fid;
}

bool AddClass(const char* _class_path) {
  if (!Present(_class_path, kLineClassPathNull, "AddClass", "_class_path != NULL")) return false;
  static std::set<std::string> s_class_set;
  return s_class_set.insert(_class_path).second;
}

bool AddStaticMethod(const char* _classname, const char* _methodname, const char* _methodsig) {
  return AddMethodTo(&StaticMethodSet, kStaticMethodChecks, _classname, _methodname, _methodsig);
}

bool AddMethod(const char* _classname, const char* _methodname, const char* _methodsig) {
  return AddMethodTo(&MethodSet, kMethodChecks, _classname, _methodname, _methodsig);
}
