// Field reads for the JNI bridge and the report of Java exceptions.

#include "comm/jni/util/comm_function.h"

#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "comm/jni/util/modified_utf8.h"
#include "comm/jni/util/null_check.h"
#include "comm/jni/util/scoped_jstring.h"
#include "comm/jni/util/scoped_local_ref.h"
#include "comm/jni/util/var_cache.h"
#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"

namespace {

constexpr const char* kUnit = "comm/jni/util/comm_function";
// Reports carry these fixed numbers instead of __LINE__, so editing the code does not change them.
constexpr int kLineObjNull = 495;
constexpr int kLineNameNull = 496;
constexpr int kLineSigNull = 497;
constexpr int kLineExceptionRecord = 153;

// One report: 1023 bytes of text and the terminating zero.
constexpr size_t kReportSize = 1024;
// Also serves as the unit limit in CopyReportText: a UTF-16 unit encodes to at least one byte, so
// more than 1023 units can never fit.
constexpr size_t kReportTextMax = kReportSize - 1;

bool Present(const void* arg, int line, const char* expression) {
  return JniArgPresent(arg, kUnit, line, "JNU_GetField", expression);
}

// Copies the start of str into report as modified UTF-8, cut between characters.
void CopyReportText(JNIEnv* env, jstring str, char* report) {
  // One unit past the limit shows whether a surrogate pair straddles the cut.
  uint16_t units[kReportTextMax + 1];
  jsize length = env->GetStringLength(str);
  // At most 1024 units are fetched, however long the trace is, which keeps the copy within the
  // stack array.
  jsize count = std::min<jsize>(length, static_cast<jsize>(kReportTextMax + 1));
  static_assert(sizeof(jchar) == sizeof(uint16_t), "jchar is a UTF-16 unit");
  env->GetStringRegion(str, 0, count, reinterpret_cast<jchar*>(units));
  if (env->ExceptionCheck()) return;
  // Either limit may end the text first: of 400 three-byte characters, 341 fit, filling exactly
  // 1023 bytes and leaving the last byte for the zero.
  size_t bytes = EncodeModifiedUtf8Prefix(units, static_cast<size_t>(count), kReportTextMax, report,
                                          kReportTextMax);
  report[bytes] = '\0';
}

// The trace as printStackTrace prints it; false, with report untouched, when
// any step fails. The local references it makes are gone when it returns.
bool RenderStackTrace(JNIEnv* env, jthrowable exception, char* report) {
  // A failed step may leave a new exception pending, with which JNI allows few calls, so each
  // failure returns at once and leaves the clearing to RenderNameAndMessage.
  ScopedLocalRef<jclass> string_writer_class(env, env->FindClass("java/io/StringWriter"));
  if (!string_writer_class) return false;
  jmethodID string_writer_init = env->GetMethodID(string_writer_class.get(), "<init>", "()V");
  if (string_writer_init == nullptr) return false;
  jmethodID to_string =
      env->GetMethodID(string_writer_class.get(), "toString", "()Ljava/lang/String;");
  if (to_string == nullptr) return false;

  ScopedLocalRef<jclass> print_writer_class(env, env->FindClass("java/io/PrintWriter"));
  if (!print_writer_class) return false;
  jmethodID print_writer_init =
      env->GetMethodID(print_writer_class.get(), "<init>", "(Ljava/io/Writer;)V");
  if (print_writer_init == nullptr) return false;

  ScopedLocalRef<jobject> string_writer(
      env, env->NewObject(string_writer_class.get(), string_writer_init));
  if (!string_writer) return false;
  // The PrintWriter forwards to string_writer, so the printed trace collects there and is read
  // back with toString.
  ScopedLocalRef<jobject> print_writer(
      env, env->NewObject(print_writer_class.get(), print_writer_init, string_writer.get()));
  if (!print_writer) return false;

  ScopedLocalRef<jclass> exception_class(env, env->GetObjectClass(exception));
  jmethodID print_stack_trace =
      env->GetMethodID(exception_class.get(), "printStackTrace", "(Ljava/io/PrintWriter;)V");
  if (print_stack_trace == nullptr) return false;
  // The call is virtual, so an exception class that overrides printStackTrace runs its own code
  // here, which may itself throw.
  env->CallVoidMethod(exception, print_stack_trace, print_writer.get());
  if (env->ExceptionCheck()) return false;

  ScopedLocalRef<jstring> trace(
      env, static_cast<jstring>(env->CallObjectMethod(string_writer.get(), to_string)));
  if (!trace || env->ExceptionCheck()) return false;
  CopyReportText(env, trace.get(), report);
  return true;
}

// "<class name>: <message>", the class name alone, or a placeholder text.
void RenderNameAndMessage(JNIEnv* env, jthrowable exception, char* report) {
  // RenderStackTrace may have failed with an exception of its own; left pending, it would bar the
  // calls below and make GetChars return null.
  env->ExceptionClear();
  ScopedLocalRef<jclass> exception_class(env, env->GetObjectClass(exception));
  // The class of a class object is java.lang.Class, which supplies getName without a look-up by
  // name.
  ScopedLocalRef<jclass> class_class(env, env->GetObjectClass(exception_class.get()));
  jmethodID get_name = env->GetMethodID(class_class.get(), "getName", "()Ljava/lang/String;");
  ScopedLocalRef<jstring> name(
      env, get_name == nullptr ? nullptr
                               : static_cast<jstring>(
                                     env->CallObjectMethod(exception_class.get(), get_name)));
  // A missing method id, a null result and a throwing getName all surface as null from GetChars,
  // so one test covers them.
  ScopedJstring name_chars(env, name.get());
  if (name_chars.GetChars() == nullptr) {
    env->ExceptionClear();
    snprintf(report, kReportSize, "%s", "<error getting class name>");
    return;
  }

  jmethodID get_message =
      env->GetMethodID(exception_class.get(), "getMessage", "()Ljava/lang/String;");
  ScopedLocalRef<jstring> message(
      env, get_message == nullptr
               ? nullptr
               : static_cast<jstring>(env->CallObjectMethod(exception, get_message)));
  // A getMessage that throws counts as no message.
  env->ExceptionClear();
  int length = 0;
  if (!message) {
    length = snprintf(report, kReportSize, "%s", name_chars.GetChars());
  } else {
    ScopedJstring message_chars(env, message.get());
    if (message_chars.GetChars() == nullptr) {
      env->ExceptionClear();
      length = snprintf(report, kReportSize, "%s: <error getting message>", name_chars.GetChars());
    } else {
      // snprintf returns the uncut length: a 30-byte name and a 2000-byte message give 2032, which
      // is why kept is capped at 1023 below.
      length = snprintf(report, kReportSize, "%s: %s", name_chars.GetChars(),
                        message_chars.GetChars());
    }
  }
  if (length < 0) length = 0;
  // snprintf cuts at a byte count; drop a character it cut in two.
  size_t kept = std::min(static_cast<size_t>(length), kReportTextMax);
  // If byte 1022 is the first of a three-byte character, the trim returns 1022 and the zero
  // overwrites that lone byte.
  report[TrimIncompleteUtf8Tail(report, kept)] = '\0';
}

// The level is not asked here; the caller does that first.
void WriteExceptionRecord(const char* report) {
  VantrelLogger logger(kLevelError, "vantrel", kUnit, "jniLogException", kLineExceptionRecord,
                       false, nullptr);
  vantrel::comm::string_cast text(report);
  const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {&text};
  logger.DoTypeSafeFormat("jni exception %_", args);
}

}  // namespace

jvalue JNU_GetField(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  jvalue value;
  // Storing a narrow member such as value.z sets one byte of the union and would leave the rest
  // undefined.
  memset(&value, 0, sizeof(value));
  if (env->ExceptionCheck()) return value;

  bool ok = Present(obj, kLineObjNull, "NULL != obj");
  // Present stands before && so that it runs even when ok is already false; every null argument
  // gets its report.
  ok = Present(name, kLineNameNull, "NULL != _name") && ok;
  ok = Present(sig, kLineSigNull, "NULL != sig") && ok;
  if (!ok) return value;

  jfieldID fid;
  {
    // The class reference is dropped before the read; the field id stays valid because obj keeps
    // its class loaded.
    ScopedLocalRef<jclass> clazz(env, env->GetObjectClass(obj));
    fid = VarCache::Instance()->GetFieldId(env, clazz.get(), name, sig);
  }
  if (fid == nullptr) return value;  // the UnsatisfiedLinkError stays pending for Java

  // The first character is enough: "Ljava/lang/String;" and "[I" both read an object reference.
  // The full sig was already matched by the look-up, so the accessor fits the field.
  switch (sig[0]) {
    case 'Z':
      value.z = env->GetBooleanField(obj, fid);
      break;
    case 'B':
      value.b = env->GetByteField(obj, fid);
      break;
    case 'C':
      value.c = env->GetCharField(obj, fid);
      break;
    case 'S':
      value.s = env->GetShortField(obj, fid);
      break;
    case 'I':
      value.i = env->GetIntField(obj, fid);
      break;
    case 'J':
      value.j = env->GetLongField(obj, fid);
      break;
    case 'F':
      value.f = env->GetFloatField(obj, fid);
      break;
    case 'D':
      value.d = env->GetDoubleField(obj, fid);
      break;
    case 'L':
    case '[':
      value.l = env->GetObjectField(obj, fid);
      break;
    default:
      // FatalError does not return, so no value is handed back for an unknown letter.
      env->FatalError("illegal _descriptor");
      break;
  }
  jniLogException(env);
  return value;
}

void jniLogException(JNIEnv* env) {
  // ExceptionOccurred returns a new local reference, which keeps the exception usable after
  // ExceptionClear and must be deleted.
  jthrowable pending = env->ExceptionOccurred();
  if (pending == nullptr) return;
  ScopedLocalRef<jthrowable> exception(env, pending);
  // Describing needs the exception still pending, so it precedes the clear; the clear precedes
  // rendering, which looks up classes and calls Java methods.
  env->ExceptionDescribe();
  env->ExceptionClear();

  char report[kReportSize] = {0};
  if (!RenderStackTrace(env, exception.get(), report)) {
    RenderNameAndMessage(env, exception.get(), report);
  }

  // The level gates only the record; both outputs share the same rendered text.
  if (zet_vantrel_IsEnabledFor(kLevelError)) WriteExceptionRecord(report);
  __android_log_write(ANDROID_LOG_WARN, "vantrel::jniexception", report);
}
