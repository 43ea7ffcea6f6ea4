// Turning the Java side's values into the library's own: the settings
// object (read field by field on its own class, so its class name plays no
// part), Java process and thread ids, strings borrowed for one call, and
// instance handles. Everything here runs on the calling thread with its own
// JNIEnv and keeps nothing past the call.
#ifndef VANTREL_LOG_JNI_JAVA_OBJECTS_H_
#define VANTREL_LOG_JNI_JAVA_OBJECTS_H_

#include <jni.h>
#include <stdint.h>

#include <string>

#include "comm/vantrel_types.h"
#include "log/src/vantrel_log_config.h"

namespace vantrel {
namespace comm {
class VantrelLoggerCategory;
}  // namespace comm
}  // namespace vantrel

namespace vantrel {
namespace jni {

struct JavaLogSettings {
  VantrelLogConfig config;
  VantrelLogLevel level = kLevelAll;  // the "level" field, passed beside the settings
};

// Reads the nine settings fields in order; a field the class lacks leaves an
// UnsatisfiedLinkError pending, reads as zero from there on, and turns every
// text into the empty text.
JavaLogSettings ReadJavaLogSettings(JNIEnv* env, jobject settings);

// The characters of str as a text of its own; "" for null or no characters.
std::string JavaStringText(JNIEnv* env, jstring str);

// A Java thread id folded into a record: its low 16 bits exclusive-or the
// value shifted right arithmetically by 32 bits. Equal ids stay equal.
inline intmax_t FoldJavaThreadId(int64_t id) {
  return static_cast<intmax_t>((id & 0xFFFF) ^ (id >> 32));
}

// A Java long pid: its low 32 bits as a signed number, widened with its sign.
inline intmax_t JavaPid(int64_t pid) {
  return static_cast<intmax_t>(static_cast<int32_t>(static_cast<uint32_t>(pid)));
}

// A record header for one Java call: the time now, the values given, the
// thread ids folded, no text fields yet and console flag 0.
VantrelLoggerInfo_t JavaRecordHeader(jint level, jint line, intmax_t pid, int64_t tid,
                                     int64_t maintid);

// The handle Java receives for an instance: its category's address, -1 for none.
jlong JavaHandleOf(const vantrel::comm::VantrelLoggerCategory* category);

// A string's modified UTF-8 characters taken with GetStringUTFChars for the
// scope and given back at its end. Null for a null string, when the runtime
// gave none, or while a Java exception is pending (JNI allows no call then).
class JavaUtfChars {
 public:
  JavaUtfChars(JNIEnv* env, jstring str);
  ~JavaUtfChars();
  JavaUtfChars(const JavaUtfChars&) = delete;
  JavaUtfChars& operator=(const JavaUtfChars&) = delete;

  // The characters, or fallback when there are none.
  const char* Or(const char* fallback) const { return chars_ != nullptr ? chars_ : fallback; }

 private:
  JNIEnv* env_;
  jstring str_;
  const char* chars_;
};

}  // namespace jni
}  // namespace vantrel

#endif  // VANTREL_LOG_JNI_JAVA_OBJECTS_H_
