// The file-system queries of the appender, in one place. Each wraps one
// Boost.Filesystem operation and answers with its failure value (false, 0,
// all ones, -1, nothing listed); a failure other than "not found" is written
// as a level-5 "boost exception:" record, the same one the library's Boost
// error hook writes, and the call returns normally. Any thread may call them.
#ifndef VANTREL_LOG_SRC_APPENDER_FS_H_
#define VANTREL_LOG_SRC_APPENDER_FS_H_

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

// Status of a path, following symbolic links.
bool FsExists(const std::string& path);
bool FsIsDirectory(const std::string& path);
bool FsIsRegularFile(const std::string& path);
// Size in bytes; all ones on failure.
uintmax_t FsFileSize(const std::string& path);
// Modification time in seconds, of the target for a link; -1 on failure.
time_t FsLastWriteTime(const std::string& path);
bool FsRemove(const std::string& path);
bool FsRemoveAll(const std::string& path);
// One level; an existing directory counts as success.
bool FsCreateDirectory(const std::string& path);
bool AppenderCreateDirectories(const std::string& path);

struct AppenderSpace {
  uintmax_t capacity = 0;
  uintmax_t free = 0;
  uintmax_t available = 0;
};
// Space of the file system holding path; all zero on failure.
AppenderSpace AppenderSpaceOf(const std::string& path);

enum FsEntryType { kFsOther, kFsRegular, kFsDirectory };
struct FsEntry {
  std::string path;  // directory, "/", name
  std::string name;  // last path component
  FsEntryType type;  // following symbolic links; kFsOther when it cannot be read
};
// The entries of one directory, one level deep, in listing order. A listing
// that fails part way keeps what it found so far.
std::vector<FsEntry> FsListDirectory(const std::string& dir);

// Test seam for the space query: replaces it (null restores the real one).
typedef AppenderSpace (*FsSpaceProbe)(const std::string& path);
FsSpaceProbe SetFsSpaceProbeForTest(FsSpaceProbe probe);

#endif  // VANTREL_LOG_SRC_APPENDER_FS_H_
