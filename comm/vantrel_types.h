// The record header and level shared by every writer and appender.
#ifndef VANTREL_COMM_VANTREL_TYPES_H_
#define VANTREL_COMM_VANTREL_TYPES_H_

#include <stdint.h>
#include <sys/time.h>

// Levels are 32-bit values; callers may pass any of them (a negative level, say),
// so C++ code sees the enum with a fixed underlying type.
#ifdef __cplusplus
#define VANTREL_INT32_ENUM : int32_t
#else
#define VANTREL_INT32_ENUM
#endif

typedef enum VANTREL_INT32_ENUM {
  kLevelAll = 0,
  kLevelVerbose = 0,
  kLevelDebug = 1,
  kLevelInfo = 2,
  kLevelWarn = 3,
  kLevelError = 4,
  kLevelFatal = 5,
  kLevelNone = 6,
} VantrelLogLevel;

// The header of one record. Filled by the writer and not kept past the call.
// pid, tid and maintid all -1 ask the write functions to fill them in.
// force_console exactly 1 asks the appender to echo the record to the console.
typedef struct VantrelLoggerInfo_t {
  VantrelLogLevel level;
  const char* tag;
  const char* filename;
  const char* funcname;
  int line;
  struct timeval timestamp;
  intmax_t pid;
  intmax_t tid;
  intmax_t maintid;
  int force_console;
} VantrelLoggerInfo_t;

#endif  // VANTREL_COMM_VANTREL_TYPES_H_
