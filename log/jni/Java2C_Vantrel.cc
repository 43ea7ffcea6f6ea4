// The JNI bridge of com.halvorn.zetvantrel.log.Vantrel: JNI_OnLoad and the
// load-time table of the bridge's Java methods. The runtime binds the native
// methods by their exported names; the table registers nothing with it.

#include <jni.h>

#include "comm/export.h"
#include "comm/jni/util/var_cache.h"

namespace {

const char kVantrelClassPath[] = "com/halvorn/zetvantrel/log/Vantrel";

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
constexpr size_t kMethodCount = sizeof(kMethodRows) / sizeof(kMethodRows[0]);

JniMethodInfo sg_jni_method_table[kMethodCount];

void InitJniMethodTable() {
  AddClass(kVantrelClassPath);
  for (size_t i = 0; i < kMethodCount; ++i) {
    kMethodRows[i].add(kVantrelClassPath, kMethodRows[i].name, kMethodRows[i].sig);
    sg_jni_method_table[i] = JniMethodInfo(kVantrelClassPath, kMethodRows[i].name,
                                           kMethodRows[i].sig);
  }
}

// Runs while the library loads, after the table above is constructed.
const bool sg_jni_method_table_ready = (InitJniMethodTable(), true);

}  // namespace

extern "C" VANTREL_EXPORT jint JNI_OnLoad(JavaVM* /*vm*/, void* /*reserved*/) {
  return JNI_VERSION_1_6;
}
