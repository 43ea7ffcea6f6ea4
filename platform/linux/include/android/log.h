// Linux stand-in for the Android log interface that the library uses: the
// priorities and __android_log_write. Off Android the lines go to stderr.
#ifndef VANTREL_PLATFORM_LINUX_ANDROID_LOG_H_
#define VANTREL_PLATFORM_LINUX_ANDROID_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

// Writes one line "<priority letter>/<tag>: <text>" to stderr.
int __android_log_write(int prio, const char* tag, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // VANTREL_PLATFORM_LINUX_ANDROID_LOG_H_
