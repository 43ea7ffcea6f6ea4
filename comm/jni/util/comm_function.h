// Reading Java object fields by name and JNI type, and logging a pending Java
// exception. Both run on the calling thread with its own JNIEnv and keep no
// reference beyond the call.
#ifndef VANTREL_COMM_JNI_UTIL_COMM_FUNCTION_H_
#define VANTREL_COMM_JNI_UTIL_COMM_FUNCTION_H_

#include <jni.h>

// The value of obj's field name of JNI type sig, in the jvalue member of that
// type with every other byte zero; an object field comes back as a new local
// reference. A zero jvalue when nothing was read: a Java exception already
// pending (it stays), a null argument (reported as a failed check), or a
// field the class lacks (an UnsatisfiedLinkError is left pending). A type
// letter outside "ZBCSIJFDL[" is a fatal error of the runtime.
jvalue JNU_GetField(JNIEnv* env, jobject obj, const char* name, const char* sig);

// Takes the pending Java exception, if any, off the thread and logs its stack
// trace (at most 1023 bytes, cut between characters): as a level-4 record
// "jni exception <trace>" when level 4 is enabled, and always as an Android
// log warning with the tag "vantrel::jniexception". Without a pending
// exception it does nothing.
void jniLogException(JNIEnv* env);

#endif  // VANTREL_COMM_JNI_UTIL_COMM_FUNCTION_H_
