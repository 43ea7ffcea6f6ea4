// The settings of one appender and the constants its buffer is built on.
// A VantrelLogConfig is a plain value: the appender keeps its own copy, taken
// at open; the level filter travels beside it, not inside it.
#ifndef VANTREL_LOG_SRC_VANTREL_LOG_CONFIG_H_
#define VANTREL_LOG_SRC_VANTREL_LOG_CONFIG_H_

#include <string>

// Size in bytes of every appender's block buffer and of its cache file.
#define BUFFER_BLOCK_LENTH (150 * 1024)

enum VantrelAppenderMode : int {
  kAppenderAsync = 0,  // records collect in the block buffer; the writer thread writes them
  kAppenderSync = 1,   // each record is written to the file on the caller's thread
};

// Compression of the asynchronous blocks: kZstd selects zstd, any other value raw deflate.
enum VantrelCompressMode : int {
  kZlib = 0,
  kZstd = 1,
};

struct VantrelLogConfig {
  VantrelAppenderMode mode = kAppenderAsync;
  std::string logdir;
  std::string nameprefix;  // also the name of a named instance
  std::string pubkey;      // 128 hex digits switch encryption on; anything else leaves it off
  int compressmode = kZlib;
  int compresslevel = 6;  // zstd only
  std::string cachedir;   // may be empty
  int cachedays = 0;      // 1 or more lets the day's file start in the cache directory
};

#endif  // VANTREL_LOG_SRC_VANTREL_LOG_CONFIG_H_
