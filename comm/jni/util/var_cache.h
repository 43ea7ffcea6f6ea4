// Field-id look-up for Java objects, and the process-wide registration sets
// of Java classes and methods.
//
// VarCache::Instance gives the one process-wide cache; GetFieldId asks the
// runtime on every call (nothing is kept) and turns a field the class lacks
// into a pending java.lang.UnsatisfiedLinkError "field:<name>, sig:<sig>".
// Any Java thread may call it with its own JNIEnv.
//
// AddClass / AddStaticMethod / AddMethod record texts in sets that live from
// their first call to process exit; they take no lock and are meant for the
// load-time method table only. Null arguments are reported as failed checks.
#ifndef VANTREL_COMM_JNI_UTIL_VAR_CACHE_H_
#define VANTREL_COMM_JNI_UTIL_VAR_CACHE_H_

#include <jni.h>

#include <string>

// One method of a Java class: class path with slashes, name, JNI descriptor.
struct JniMethodInfo {
  JniMethodInfo() = default;
  JniMethodInfo(const char* _classname, const char* _methodname, const char* _methodsig)
      : classname(_classname), methodname(_methodname), methodsig(_methodsig) {}

  // By classname, then methodname, then methodsig; bytes compare unsigned and
  // a text that is a prefix of the other comes first.
  bool operator<(const JniMethodInfo& _other) const;

  std::string classname;
  std::string methodname;
  std::string methodsig;
};

class VarCache {
 public:
  // Created on the first call (safe from several threads), never destroyed.
  static VarCache* Instance();

  // The id of the field, or null: with a Java exception already pending
  // nothing is looked up; a missing field leaves an UnsatisfiedLinkError
  // pending in place of the runtime's own error.
  jfieldID GetFieldId(JNIEnv* _env, jclass _clz, const char* _field_name, const char* _signature);

  VarCache(const VarCache&) = delete;
  VarCache& operator=(const VarCache&) = delete;

 private:
  VarCache() = default;
};

// True when the entry was not registered yet; false for a repeat or a null text.
bool AddClass(const char* _class_path);
bool AddStaticMethod(const char* _classname, const char* _methodname, const char* _methodsig);
bool AddMethod(const char* _classname, const char* _methodname, const char* _methodsig);

#endif  // VANTREL_COMM_JNI_UTIL_VAR_CACHE_H_
