/*
 * Converts between Java values and the library's own types for the native entry points. Settings
 * are read through two small field readers, whose string references are held in scoped owners
 * until their text has been copied. Record headers are built from plain numbers and carry no text,
 * so strings for a record are borrowed separately through JavaUtfChars, whose object must outlive
 * every use of the pointer it hands out.
 */
#include "log/jni/java_objects.h"

#include <string.h>
#include <sys/time.h>

#include "comm/jni/util/comm_function.h"
#include "comm/jni/util/scoped_jstring.h"
#include "comm/jni/util/scoped_local_ref.h"

namespace vantrel {
namespace jni {
namespace {

const char kStringSig[] = "Ljava/lang/String;";

jint IntField(JNIEnv* env, jobject obj, const char* name) {
  // The signature must match the declared Java type: a field declared long is not found under "I".
  return JNU_GetField(env, obj, name, "I").i;
}

jstring StringField(JNIEnv* env, jobject obj, const char* name) {
  return static_cast<jstring>(JNU_GetField(env, obj, name, kStringSig).l);
}

}  // namespace

std::string JavaStringText(JNIEnv* env, jstring str) {
  if (str == nullptr) return std::string();
  ScopedJstring view(env, str);
  const char* chars = view.GetChars();
  return chars != nullptr ? std::string(chars) : std::string();
}

JavaLogSettings ReadJavaLogSettings(JNIEnv* env, jobject settings) {
  // Every field is read before any text is taken: once a field is missing,
  // its pending exception empties all four texts alike.
  JavaLogSettings out;
  out.level = static_cast<VantrelLogLevel>(IntField(env, settings, "level"));
  out.config.mode = static_cast<VantrelAppenderMode>(IntField(env, settings, "mode"));
  ScopedLocalRef<jstring> logdir(env, StringField(env, settings, "logdir"));
  ScopedLocalRef<jstring> nameprefix(env, StringField(env, settings, "nameprefix"));
  ScopedLocalRef<jstring> pubkey(env, StringField(env, settings, "pubkey"));
  out.config.compressmode = IntField(env, settings, "compressmode");
  out.config.compresslevel = IntField(env, settings, "compresslevel");
  ScopedLocalRef<jstring> cachedir(env, StringField(env, settings, "cachedir"));
  out.config.cachedays = IntField(env, settings, "cachedays");

  out.config.logdir = JavaStringText(env, logdir.get());
  out.config.nameprefix = JavaStringText(env, nameprefix.get());
  out.config.pubkey = JavaStringText(env, pubkey.get());
  out.config.cachedir = JavaStringText(env, cachedir.get());
  return out;
}

VantrelLoggerInfo_t JavaRecordHeader(jint level, jint line, intmax_t pid, int64_t tid,
                                     int64_t maintid) {
  VantrelLoggerInfo_t info;
  // Zeroing first leaves the members not set below, such as the text pointers, null.
  memset(&info, 0, sizeof(info));
  gettimeofday(&info.timestamp, nullptr);
  info.level = static_cast<VantrelLogLevel>(level);
  info.line = line;
  info.pid = pid;
  // For example, id 0x100000005 folds to 5 ^ 1 = 4, while a small id such as 42 stays 42.
  info.tid = FoldJavaThreadId(tid);
  info.maintid = FoldJavaThreadId(maintid);
  info.force_console = 0;
  return info;
}

jlong JavaHandleOf(const vantrel::comm::VantrelLoggerCategory* category) {
  if (category == nullptr) return -1;
  // Going through the unsigned uintptr_t keeps a high 32-bit address positive: 0x80001000 becomes
  // 2147487744. Sign extension would make it negative, and negative handles are ignored.
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(category));
}

JavaUtfChars::JavaUtfChars(JNIEnv* env, jstring str) : env_(env), str_(str), chars_(nullptr) {
  // A failed GetStringUTFChars leaves an OutOfMemoryError pending; the
  // strings after it are then left alone.
  if (str_ == nullptr || env_->ExceptionCheck()) return;
  chars_ = env_->GetStringUTFChars(str_, nullptr);
}

JavaUtfChars::~JavaUtfChars() {
  // JNI allows this release even while an exception is pending, so no check is needed here.
  if (chars_ != nullptr) env_->ReleaseStringUTFChars(str_, chars_);
}

}  // namespace jni
}  // namespace vantrel
