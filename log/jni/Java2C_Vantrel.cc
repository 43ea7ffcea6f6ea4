// The JNI bridge of com.halvorn.zetvantrel.log.Vantrel: JNI_OnLoad, the
// load-time table of the bridge's Java methods, and the fourteen native
// methods. The runtime binds the natives by their exported names; the table
// registers nothing with it. The bridge keeps no state and takes no lock:
// every call uses its own JNIEnv, a record on its stack and its own string
// views. Negative handles are ignored; 0 is the default logger.

#include "log/jni/Java2C_Vantrel.h"

#include <jni.h>

#include "comm/export.h"
#include "comm/jni/util/comm_function.h"
#include "comm/jni/util/scoped_jstring.h"
#include "comm/jni/util/scoped_local_ref.h"
#include "comm/jni/util/var_cache.h"
#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"
#include "comm/zet_vantrel_set_level.h"
#include "log/jni/java_objects.h"
#include "log/src/default_appender.h"
#include "log/src/vantrel_logger_instance.h"

namespace {

// Slash-separated, the form JNI uses for class names. Both the class entry and each method entry
// below are keyed by it.
const char kVantrelClassPath[] = "com/halvorn/zetvantrel/log/Vantrel";

// One Java method to record at load. Its add function carries the static or instance distinction,
// because the signature text does not show it.
struct MethodRow {
  const char* name;
  const char* sig;
  bool (*add)(const char*, const char*, const char*);
};

const MethodRow kMethodRows[] = {
    {"newLogInstance", "(Lcom/halvorn/zetvantrel/log/Vantrel/Vantrel$VantrelConfig;)J", &AddMethod},
    {"getLogInstance", "(Ljava/lang/String;)J", &AddMethod},
    {"releaseLogInstance", "(Ljava/lang/String;)V", &AddMethod},
    {"appenderOpen", "(Lcom/halvorn/zetvantrel/log/Vantrel/Vantrel$VantrelConfig;)V",
     &AddStaticMethod},
    {"logWrite",
     "(Lcom/halvorn/zetvantrel/log/Vantrel/Vantrel$VantrelLoggerInfo;Ljava/lang/String;)V",
     &AddStaticMethod},
    {"logWrite2",
     "(JILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIJJLjava/lang/String;)V",
     &AddStaticMethod},
    {"setAppenderMode", "(JI)V", &AddMethod},
    {"setConsoleLogOpen", "(JZ)V", &AddMethod},
    {"setMaxFileSize", "(JJ)V", &AddMethod},
    {"setMaxAliveTime", "(JJ)V", &AddMethod},
};
// Derived from the rows, ten at present, so a new row enlarges the array and the loop without
// another edit.
constexpr size_t kMethodCount = sizeof(kMethodRows) / sizeof(kMethodRows[0]);

// Entry i describes row i of kMethodRows. The entries are default-constructed first and assigned
// by InitJniMethodTable.
JniMethodInfo sg_jni_method_table[kMethodCount];

// Works from string constants alone, since it runs as a static initializer, before JNI_OnLoad and
// without a JNIEnv. The class is added ahead of its methods.
void InitJniMethodTable() {
  AddClass(kVantrelClassPath);
  for (size_t i = 0; i < kMethodCount; ++i) {
    // Calls AddMethod or AddStaticMethod, whichever the row names, with the same three strings
    // that the table entry keeps.
    kMethodRows[i].add(kVantrelClassPath, kMethodRows[i].name, kMethodRows[i].sig);
    sg_jni_method_table[i] = JniMethodInfo(kVantrelClassPath, kMethodRows[i].name,
                                           kMethodRows[i].sig);
  }
}

// Runs while the library loads, after the table above is constructed.
const bool sg_jni_method_table_ready = (InitJniMethodTable(), true);

}  // namespace

// Only states the JNI version the library needs; the runtime refuses to load a library that asks
// for one it does not support. The method table is already filled by then.
jint JNI_OnLoad(JavaVM* /*vm*/, void* /*reserved*/) {
  return JNI_VERSION_1_6;
}

namespace {

using vantrel::jni::JavaHandleOf;
using vantrel::jni::JavaLogSettings;
using vantrel::jni::JavaRecordHeader;
using vantrel::jni::JavaUtfChars;

// Turns the bare method name into text and joins it to the prefix: appenderOpen gives
// "Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen", the exported symbol's own name.
#define VANTREL_JNI_NAME(method) "Java_com_halvorn_zetvantrel_log_Vantrel_" #method

// Notices carry this fixed text as their file, not __FILE__, so it does not vary with the build
// path.
const char kBridgeFile[] = "log/jni/Java2C_Vantrel";
const char kBridgeTag[] = "vantrel";
const char kStringSig[] = "Ljava/lang/String;";

// Where each notice is reported from.
constexpr int kLineNewInstanceNoConfig = 46;
// These are constants, not __LINE__, so editing this file does not shift the line a notice
// reports.
constexpr int kLineOpenNoConfig = 115;
constexpr int kLineOpenDone = 156;
constexpr int kLineWriteNoRecord = 173;

// A bridge notice to the default logger, written only when its level is enabled.
void Notice(VantrelLogLevel level, const char* func, int line, const char* text) {
  // The gate is the process-wide level, even for a notice about a named instance, because notices
  // go to the default logger.
  if (!zet_vantrel_IsEnabledFor(level)) return;
  VantrelLogger(level, kBridgeTag, kBridgeFile, func, line, false, nullptr) << text;
}

// Callers turn negative handles away first. Unchecked, the -1 that newLogInstance returns for a
// null config would become the largest unsigned value and pass for an instance.
uintptr_t RegistryHandle(jlong handle) { return static_cast<uintptr_t>(handle); }

// The cast holds because kStringSig limits the lookup to String fields. The result is a local
// reference that the caller has to release; logWrite hands it to a ScopedLocalRef.
jstring StringField(JNIEnv* env, jobject obj, const char* name) {
  return static_cast<jstring>(JNU_GetField(env, obj, name, kStringSig).l);
}

}  // namespace

extern "C" {

VANTREL_EXPORT jlong Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance(JNIEnv* env, jclass,
                                                                            jobject config) {
  if (config == nullptr) {
    Notice(kLevelError, VANTREL_JNI_NAME(newLogInstance), kLineNewInstanceNoConfig,
           "logconfig is null");
    // A negative handle, so Java may pass it on: later calls with it do nothing, and getLogLevel
    // answers kLevelNone.
    return -1;
  }
  // The level travels beside the config because it is not part of VantrelLogConfig; both come from
  // the one Java object.
  JavaLogSettings settings = vantrel::jni::ReadJavaLogSettings(env, config);
  return JavaHandleOf(vantrel::vexa::NewVantrelLoggerInstance(settings.config, settings.level));
}

VANTREL_EXPORT jlong Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance(JNIEnv* env, jclass,
                                                                            jstring name) {
  // The view owns the characters and must live until the lookup has returned.
  ScopedJstring view(env, name);
  return JavaHandleOf(vantrel::vexa::GetVantrelLoggerInstance(view.GetChars()));
}

// Takes the name, not the handle: the name is the nameprefix the instance was configured with.
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_releaseLogInstance(JNIEnv* env,
                                                                              jclass,
                                                                              jstring name) {
  ScopedJstring view(env, name);
  vantrel::vexa::ReleaseVantrelLoggerInstance(view.GetChars());
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen(JNIEnv* env, jclass,
                                                                        jobject config) {
  // Returning here leaves both the default appender and the process-wide level as they were.
  if (config == nullptr) {
    Notice(kLevelError, VANTREL_JNI_NAME(appenderOpen), kLineOpenNoConfig, "logconfig is null");
    return;
  }
  JavaLogSettings settings = vantrel::jni::ReadJavaLogSettings(env, config);
  zet_vantrel_appender_open(settings.config);
  // The open takes no level, so it is set separately. It comes before the notice, which therefore
  // obeys the new level: if that is above kLevelInfo, no success line is written.
  zet_vantrel_SetLevel(settings.level);
  // The open reports no result, so this is written either way.
  Notice(kLevelInfo, VANTREL_JNI_NAME(appenderOpen), kLineOpenDone,
         "VANTREL appenderOpen success");
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_appenderClose(JNIEnv*, jclass) {
  zet_vantrel_appender_close();
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_appenderFlush(JNIEnv*, jclass,
                                                                         jlong handle,
                                                                         jboolean is_sync) {
  if (handle < 0) return;
  // A jboolean is an unsigned byte; comparing with 0 makes any nonzero value true.
  vantrel::vexa::VantrelLoggerFlush(RegistryHandle(handle), is_sync != 0);
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(JNIEnv* env, jclass,
                                                                    jobject record, jstring log) {
  if (record == nullptr || log == nullptr) {
    Notice(kLevelError, VANTREL_JNI_NAME(logWrite), kLineWriteNoRecord, "loginfo or log is null");
    return;
  }
  // The level is read alone and first, so a refused record costs one field lookup and no string
  // work.
  jint level = JNU_GetField(env, record, "level", "I").i;
  if (!zet_vantrel_IsEnabledFor(static_cast<VantrelLogLevel>(level))) return;

  // The three references are declared before the views made from them. Destruction runs in
  // reverse, so each view is gone before the reference it reads through is deleted.
  ScopedLocalRef<jstring> tag(env, StringField(env, record, "tag"));
  ScopedLocalRef<jstring> filename(env, StringField(env, record, "filename"));
  ScopedLocalRef<jstring> funcname(env, StringField(env, record, "funcname"));
  // The union member read must match the signature: .i for "I", .j for "J".
  jint line = JNU_GetField(env, record, "line", "I").i;
  jlong pid = JNU_GetField(env, record, "pid", "J").j;
  jlong tid = JNU_GetField(env, record, "tid", "J").j;
  jlong maintid = JNU_GetField(env, record, "maintid", "J").j;

  // The Java record holds pid as a long, so JavaPid converts it; logWrite2 receives an int and
  // needs no such step.
  VantrelLoggerInfo_t info =
      JavaRecordHeader(level, line, vantrel::jni::JavaPid(pid), tid, maintid);
  ScopedJstring tag_view(env, tag.get());
  ScopedJstring filename_view(env, filename.get());
  ScopedJstring funcname_view(env, funcname.get());
  ScopedJstring log_view(env, log);
  // These pointers are borrowed from the views, so info must not be used after this function
  // returns.
  info.tag = tag_view.GetChars();
  info.filename = filename_view.GetChars();
  info.funcname = funcname_view.GetChars();
  // Always the default logger; a null text becomes a level-5 notice there.
  zet_vantrel_Write(&info, log_view.GetChars());
}

// Carries the same record as logWrite in separate arguments, which saves the field lookups, and
// adds a handle that selects the logger.
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_logWrite2(
    JNIEnv* env, jclass, jlong handle, jint level, jstring tag, jstring filename, jstring funcname,
    jint line, jint pid, jlong tid, jlong maintid, jstring log) {
  if (handle < 0) return;
  // Asks the level of the logger behind the handle, not the process-wide one. An instance at
  // kLevelInfo refuses a kLevelDebug record here, before any string is converted.
  if (!vantrel::vexa::VantrelLoggerIsEnabledFor(RegistryHandle(handle),
                                                static_cast<VantrelLogLevel>(level))) {
    return;
  }
  VantrelLoggerInfo_t info = JavaRecordHeader(level, line, pid, tid, maintid);
  JavaUtfChars tag_chars(env, tag);
  JavaUtfChars filename_chars(env, filename);
  JavaUtfChars funcname_chars(env, funcname);
  JavaUtfChars log_chars(env, log);
  // A missing tag, file or function name becomes empty text, so the record carries no null
  // pointers.
  info.tag = tag_chars.Or("");
  info.filename = filename_chars.Or("");
  info.funcname = funcname_chars.Or("");
  // The record keeps the level given, also for a missing text.
  vantrel::vexa::VantrelLoggerWrite(RegistryHandle(handle), &info, log_chars.Or("NULL == log"));
}

VANTREL_EXPORT jint Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel(JNIEnv*, jclass,
                                                                       jlong handle) {
  // Without a logger there is no level to report, and the method must still return something.
  if (handle < 0) return kLevelNone;
  return vantrel::vexa::VantrelLoggerGetLevel(RegistryHandle(handle));
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setLogLevel(JNIEnv*, jclass,
                                                                        jlong handle,
                                                                        jint level) {
  if (handle < 0) return;
  vantrel::vexa::VantrelLoggerSetLevel(RegistryHandle(handle),
                                       static_cast<VantrelLogLevel>(level));
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setAppenderMode(JNIEnv*, jclass,
                                                                            jlong handle,
                                                                            jint mode) {
  if (handle < 0) return;
  // The Java int has to match the enum's numbering: 0 is asynchronous, 1 synchronous.
  vantrel::vexa::VantrelLoggerSetAppenderMode(RegistryHandle(handle),
                                              static_cast<VantrelAppenderMode>(mode));
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(JNIEnv*, jclass,
                                                                              jlong handle,
                                                                              jboolean open) {
  if (handle < 0) return;
  vantrel::vexa::VantrelLoggerSetConsoleLogOpen(RegistryHandle(handle), open != 0);
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setMaxFileSize(JNIEnv*, jclass,
                                                                           jlong handle,
                                                                           jlong bytes) {
  if (handle < 0) return;
  // The size becomes unsigned here, so callers should pass zero or more: -1 would turn into the
  // largest 64-bit value.
  vantrel::vexa::VantrelLoggerSetMaxFileSize(RegistryHandle(handle),
                                             static_cast<uint64_t>(bytes));
}

VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setMaxAliveTime(JNIEnv*, jclass,
                                                                           jlong handle,
                                                                           jlong seconds) {
  if (handle < 0) return;
  // Unlike the file size, the seconds are passed on as the signed value Java gave.
  vantrel::vexa::VantrelLoggerSetMaxAliveTime(RegistryHandle(handle), seconds);
}

}  // extern "C"
