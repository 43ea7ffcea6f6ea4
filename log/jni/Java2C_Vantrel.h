// The native methods of com.halvorn.zetvantrel.log.Vantrel, exported under
// their JNI names. Handles are category addresses: 0 is the default logger,
// -1 means none, and every negative handle is ignored (getLogLevel answers 6).
// Settings and record objects are read field by field on their own class.
// Any Java thread may call any of these at any time.
#ifndef VANTREL_LOG_JNI_JAVA2C_VANTREL_H_
#define VANTREL_LOG_JNI_JAVA2C_VANTREL_H_

#include <jni.h>

#include "comm/export.h"

extern "C" {

// The VM calls this while it loads the library; the value returned names the JNI version the
// library needs, and one the VM does not support makes the load fail.
VANTREL_EXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved);

// The VM finds this function by its exact symbol, so the Java package, class and method names must
// change together with it, or the call ends in an UnsatisfiedLinkError. The jclass parameter means
// that the Java method is static.
VANTREL_EXPORT jlong Java_com_halvorn_zetvantrel_log_Vantrel_newLogInstance(JNIEnv* env, jclass,
                                                                            jobject config);
// No instance is answered with -1 rather than 0, because 0 already stands for the default logger.
VANTREL_EXPORT jlong Java_com_halvorn_zetvantrel_log_Vantrel_getLogInstance(JNIEnv* env, jclass,
                                                                            jstring name);
// Takes the name, not the handle. A handle that Java still holds is a plain number and does not
// change when the instance is released.
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_releaseLogInstance(JNIEnv* env,
                                                                              jclass,
                                                                              jstring name);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_appenderOpen(JNIEnv* env, jclass,
                                                                        jobject config);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_appenderClose(JNIEnv* env, jclass);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_appenderFlush(JNIEnv* env, jclass,
                                                                         jlong handle,
                                                                         jboolean is_sync);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_logWrite(JNIEnv* env, jclass,
                                                                    jobject record, jstring log);
// The symbol carries no parameter types, so a Java declaration with another order or width would
// still link and pass wrong values: change both sides together. The thread ids are jlong, as in
// Java, while pid is a jint.
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_logWrite2(
    JNIEnv* env, jclass, jlong handle, jint level, jstring tag, jstring filename, jstring funcname,
    jint line, jint pid, jlong tid, jlong maintid, jstring log);
// A handle of -1 also gets 6, so that answer alone does not prove that an instance exists.
VANTREL_EXPORT jint Java_com_halvorn_zetvantrel_log_Vantrel_getLogLevel(JNIEnv* env, jclass,
                                                                       jlong handle);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setLogLevel(JNIEnv* env, jclass,
                                                                        jlong handle, jint level);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setAppenderMode(JNIEnv* env, jclass,
                                                                            jlong handle,
                                                                            jint mode);
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setConsoleLogOpen(JNIEnv* env,
                                                                              jclass, jlong handle,
                                                                              jboolean open);
// A jlong because a jint ends at 2147483647 bytes, and 3 GiB is already 3221225472.
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setMaxFileSize(JNIEnv* env, jclass,
                                                                           jlong handle,
                                                                           jlong bytes);
// Counted in seconds: ten days are 864000.
VANTREL_EXPORT void Java_com_halvorn_zetvantrel_log_Vantrel_setMaxAliveTime(JNIEnv* env, jclass,
                                                                           jlong handle,
                                                                           jlong seconds);

}  // extern "C"

#endif  // VANTREL_LOG_JNI_JAVA2C_VANTREL_H_
